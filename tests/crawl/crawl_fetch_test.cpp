// What the crawl fetches on real-shaped sites: exactly the addresses pages link, robots.txt obeyed
// in every form a site writes it, and hostile sites that must not keep a crawl busy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "crawl/crawl_fixture.hpp"

namespace qv_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

/// How often each path (with its query) was requested.
std::map<std::string, int> hits_of(const HttpServer& server) {
    std::map<std::string, int> hits;
    for (const auto& q : server.requests()) ++hits[q.query.empty() ? q.path : q.path + "?" + q.query];
    return hits;
}

TEST_F(CrawlFixture, FetchesDirectoriesAndQueriesExactlyAsLinked) {
    // Only the directory form exists; its relative links lead further into it.
    page("/", {"/docs/", "/edge?x=/"});
    page("/docs/", {"intro.html", "guide/"});
    page("/docs/intro.html", {"../"});
    page("/docs/guide/", {"../intro.html", "/docs"});
    server.route("/edge", [](const HttpRequest& q) {
        return q.query == "x=/" ? HttpResponse::html(page_html({})) : HttpResponse::status_only(404);
    });
    auto r = crawl(args("/"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"), server.url("/docs/"), server.url("/docs/guide/"),
                                         server.url("/docs/intro.html"), server.url("/edge?x=/")));
    for (const auto& p : *r) EXPECT_EQ(p.status_code, 200) << p.url;
    auto hits = hits_of(server);
    EXPECT_EQ(hits["/docs"], 0) << "\"/docs\" is the page \"/docs/\", already known";
    EXPECT_EQ(hits["/docs/intro.html"], 1);
    EXPECT_EQ(hits["/intro.html"], 0);
}

struct RobotsCase {
    const char* name;
    std::string robots;
    std::vector<std::string> links;  // of the start page; every one is served
    std::vector<std::string> allowed;
};

TEST_F(CrawlFixture, ObeysRobotsTxtInEveryFormSitesWriteIt) {
    const RobotsCase cases[] = {
        {"CR-only lines", "User-agent: *\rDisallow: /x/\rAllow: /x/open\r", {"/x/a", "/x/open", "/y"},
         {"/", "/x/open", "/y"}},
        {"one stray CR", "User-agent: *\nDisallow: /a\rDisallow: /b\n", {"/a", "/b", "/c"}, {"/", "/c"}},
        {"encoded rule, raw link", "User-agent: *\nDisallow: /caf%C3%A9\n", {"/caf\xC3\xA9", "/tea"}, {"/", "/tea"}},
        {"raw rule, encoded link", "User-agent: *\nDisallow: /caf\xC3\xA9\n", {"/caf%c3%a9", "/tea"}, {"/", "/tea"}},
        {"%2F is no slash", "User-agent: *\nDisallow: /a%2Fb\n", {"/a/b", "/a%2Fb"}, {"/", "/a/b"}},
        {"Allow with a trailing slash", "User-agent: *\nAllow: /$\nAllow: /fish/\nDisallow: /\n",
         {"/fish/", "/fish/salmon.html", "/fishing"}, {"/", "/fish/", "/fish/salmon.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer site;
        site.route("/robots.txt", [robots = c.robots](const HttpRequest&) { return HttpResponse::text(robots); });
        site.route("/", [links = c.links](const HttpRequest&) { return HttpResponse::html(page_html(links)); });
        site.fallback([](const HttpRequest&) { return HttpResponse::html(page_html({})); });
        tessaloom::crawl::CrawlArgs a;
        a.url = site.url("/");
        auto r = crawl(a);
        ASSERT_TRUE(r) << r.error();
        std::vector<std::string> fetched;
        for (const auto& q : site.requests())
            if (q.path != "/robots.txt") fetched.push_back(q.target);
        std::sort(fetched.begin(), fetched.end());
        std::vector<std::string> want = c.allowed;
        std::sort(want.begin(), want.end());
        EXPECT_THAT(fetched, ElementsAreArray(want));
        EXPECT_EQ(r->size(), want.size());
    }
}

TEST_F(CrawlFixture, RefusesStartUrlsOfOtherSchemesAndBadAddressesAtOnce) {
    const std::string scheme_en = "The start URL must be an http or https web address";
    const std::string invalid_en = "The start URL is not a valid web address: ";
    struct Case {
        std::string url;
        std::string english, chinese;  // texts the answer starts with
    };
    const Case cases[] = {
        {"javascript:alert(1)", scheme_en, "起始网址必须是 http 或 https 网址"},
        {"file:///etc/passwd", scheme_en, "起始网址必须是 http 或 https 网址"},
        {"data:text/html,<p>x</p>", scheme_en, "起始网址必须是 http 或 https 网址"},
        {"ftp://h.test/x", scheme_en, "起始网址必须是 http 或 https 网址"},
        {"FTP://h.test/x", scheme_en, "起始网址必须是 http 或 https 网址"},
        {"https://h.test:99999/", invalid_en + "invalid port number", "起始网址无效：invalid port number"},
        {"h.test:70000", invalid_en, "起始网址无效："},
        {"http://", invalid_en, "起始网址无效："},
    };
    for (const auto& c : cases) {
        for (const bool en : {true, false}) {
            tessaloom::crawl::CrawlArgs a{.url = c.url, .locale = en ? "en-US" : "zh-CN"};
            auto r = crawl(a);
            ASSERT_FALSE(r) << c.url;
            EXPECT_TRUE(r.error().starts_with(en ? c.english : c.chinese)) << c.url << ": " << r.error();
        }
    }
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_tasks"), 0) << "a refused start makes no task";
    EXPECT_TRUE(events.named("crawl-progress").empty());

    // A host with a port is no scheme; the address is read as a browser reads it.
    using tessaloom::crawl::start_address;
    EXPECT_EQ(start_address("localhost:8080/x", "en-US").value(), "https://localhost:8080/x");
    EXPECT_EQ(start_address("HTTPS://Example.COM:443", "en-US").value(), "https://example.com/");
    EXPECT_EQ(start_address("http://h.test/a#part", "en-US").value(), "http://h.test/a");
}

}  // namespace
}  // namespace qv_test
