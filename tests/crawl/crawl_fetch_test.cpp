// What the crawl fetches on real-shaped sites: exactly the addresses pages link, robots.txt obeyed
// in every form a site writes it, and hostile sites that must not keep a crawl busy.
#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <atomic>
#include <map>
#include <set>

#include "crawl/crawl_fixture.hpp"
#include "database/crawl_queries.hpp"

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

TEST_F(CrawlFixture, ChecksEveryRedirectTargetAgainstItsOwnRobotsTxt) {
    HttpServer other;  // another site, closed to crawlers
    other.route("/robots.txt", [](const HttpRequest&) { return HttpResponse::text("User-agent: *\nDisallow: /\n"); });
    other.fallback([](const HttpRequest&) { return HttpResponse::html(page_html({})); });
    server.route("/robots.txt", [](const HttpRequest&) {
        return HttpResponse::text("User-agent: *\nDisallow: /x/\nDisallow: /private\n");
    });
    page("/", {"/x", "/go", "/hop"});
    server.route("/x", [](const HttpRequest&) { return HttpResponse::redirect("/x/", 301); });
    server.route("/go", [&other](const HttpRequest&) { return HttpResponse::redirect(other.url("/page"), 302); });
    server.route("/hop", [](const HttpRequest&) { return HttpResponse::redirect("/hop2", 302); });
    server.route("/hop2", [](const HttpRequest&) { return HttpResponse::redirect("/private/p", 302); });
    server.fallback([](const HttpRequest&) { return HttpResponse::html(page_html({})); });
    auto r = crawl(args("/"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"))) << "no record for a redirect into a closed path";
    auto hits = hits_of(server);
    EXPECT_EQ(hits["/x/"], 0);
    EXPECT_EQ(hits["/private/p"], 0);
    EXPECT_EQ(hits["/hop2"], 1);
    std::vector<std::string> asked_other;
    for (const auto& q : other.requests()) asked_other.push_back(q.path);
    EXPECT_THAT(asked_other, ElementsAre("/robots.txt"));
}

TEST_F(CrawlFixture, RecordsAPageReachedDirectlyAndThroughARedirectOnce) {
    // Many links and one worker per link, so the direct and the redirected request race.
    std::vector<std::string> links;
    for (int i = 0; i < 12; ++i) {
        links.push_back("/old" + std::to_string(i));
        links.push_back("/new" + std::to_string(i));
    }
    page("/", links);
    server.fallback([](const HttpRequest& q) {
        if (q.path.starts_with("/old")) return HttpResponse::redirect("/new" + q.path.substr(4), 301);
        HttpResponse r = HttpResponse::html(page_html({"/"}));
        r.delay = 10ms;
        return r;
    });
    auto a = args("/");
    a.concurrency = 8;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size(), 13u);
    std::set<std::string> distinct;
    for (const auto& p : *r) EXPECT_TRUE(distinct.insert(p.url).second) << "twice: " << p.url;
    auto hits = hits_of(server);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(hits["/new" + std::to_string(i)], 1) << i;
    EXPECT_EQ(stored_pages(), 13);
    EXPECT_EQ(events.named("crawl-page").size(), 13u);
    EXPECT_EQ(events.named("crawl-progress").back()["crawled"], 13);
}

TEST_F(CrawlFixture, EndsRedirectLoopsStalledBodiesAndRetriesOnlyWhatMayMend) {
    request_timeout = 10s;  // the page deadline covers the retries and their pauses (up to 8.4 s)
    auto unavailable = std::make_shared<std::atomic<int>>(0);
    page("/", {"/loop", "/stall", "/busy", "/down", "/long", "/ping", "/pong"});
    server.route("/loop", [](const HttpRequest&) { return HttpResponse::redirect("/loop2", 302); });
    server.route("/loop2", [](const HttpRequest&) { return HttpResponse::redirect("/loop", 302); });
    // Both ends of this loop are linked, so each redirect goes to a page the crawl already knows.
    server.route("/ping", [](const HttpRequest&) { return HttpResponse::redirect("/pong", 301); });
    server.route("/pong", [](const HttpRequest&) { return HttpResponse::redirect("/ping", 301); });
    server.route("/stall", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::html(page_html({}));
        r.body_delay = 30s;  // the head arrives, the body never does
        return r;
    });
    server.route("/busy", [unavailable](const HttpRequest&) {
        if (unavailable->fetch_add(1) < 2) return HttpResponse::status_only(503);
        return HttpResponse::html(page_html({}));
    });
    server.route("/down", [](const HttpRequest&) { return HttpResponse::status_only(500); });
    server.route("/long", [](const HttpRequest& q) {
        int n = q.query.empty() ? 0 : std::stoi(q.query);
        return HttpResponse::redirect("/long?" + std::to_string(n + 1), 302);
    });
    auto started = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    auto r = crawl(args("/"));
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r) << r.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    std::map<std::string, int> status;
    for (const auto& p : *r) status[p.url] = p.status_code;
    EXPECT_EQ(status[server.url("/loop")], 0);
    EXPECT_EQ(status[server.url("/stall")], 0);
    EXPECT_EQ(status[server.url("/busy")], 200);
    EXPECT_EQ(status[server.url("/down")], 500);
    EXPECT_EQ(status[server.url("/long")], 0);
    EXPECT_EQ(status.count(server.url("/ping")) + status.count(server.url("/pong")), 1u) << "the loop is recorded once";
    for (const auto& p : *r)
        if (p.url == server.url("/ping") || p.url == server.url("/pong")) {
            EXPECT_EQ(p.status_code, 0) << p.url;
        }
    auto hits = hits_of(server);
    EXPECT_EQ(hits["/loop"], 1) << "a loop is no failure to retry";
    EXPECT_EQ(hits["/loop2"], 1);
    EXPECT_EQ(hits["/stall"], 1) << "a stalled body is not asked again";
    EXPECT_EQ(hits["/busy"], 3);
    EXPECT_EQ(hits["/down"], 4);
    EXPECT_EQ(hits["/long"], 1);
    EXPECT_EQ(hits["/long?10"], 1);
    EXPECT_EQ(hits["/long?11"], 0);
    EXPECT_THAT(out, ::testing::HasSubstr("Error crawling " + server.url("/loop") + " (after 0 retries): Request failed for " +
                                          server.url("/loop") + ": redirect loop at " + server.url("/loop")));
}

TEST_F(CrawlFixture, EndsOnSpiderTrapsWithoutLimitsOfItsOwn) {
    // A calendar that always links the next and the previous month, a tree that nests one folder
    // deeper on every page, and names that grow on every page; the interface sends no limits.
    server.route("/cal", [](const HttpRequest& q) {
        const int month = std::stoi(q.query.substr(q.query.find('=') + 1));
        // Every month has notes of its own, so its pages do not look alike: the cap on query
        // variants is what ends it.
        std::string notes;
        std::uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(month + 1000);
        for (int i = 0; i < 40; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            notes += "note" + std::to_string(x % 100000) + " ";
        }
        return HttpResponse::html("<!doctype html><html><body><p>" + notes + "</p><a href=\"?month=" +
                                  std::to_string(month + 1) + "\">next</a><a href=\"?month=" + std::to_string(month - 1) +
                                  "\">previous</a></body></html>");
    });
    page("/", {"/cal?month=0", "/a/", "/grow/x"}, 5);
    server.fallback([](const HttpRequest& q) {
        if (q.path.starts_with("/grow/")) {
            const auto depth = std::count(q.path.begin(), q.path.end(), '/');
            return HttpResponse::html(page_html({q.path + "/" + std::string(100, char('a' + depth % 26))}, 5));
        }
        return HttpResponse::html(page_html({"a/"}, 5));
    });
    LogCapture logs("info");
    auto a = args("/");
    a.concurrency = 8;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    std::size_t calendar = 0, nested = 0, grown = 0;
    for (const auto& p : *r) {
        calendar += p.url.find("/cal?") != std::string::npos;
        nested += p.url.find("/a/") != std::string::npos;
        grown += p.url.find("/grow/") != std::string::npos;
    }
    EXPECT_EQ(calendar, 500u);
    EXPECT_EQ(nested, 3u) << "/a/, /a/a/ and /a/a/a/";
    EXPECT_GE(grown, 19u) << "about 2,048 / 101 levels";
    for (const auto& p : *r) EXPECT_LE(p.url.size(), 2048u);
    const std::string log = logs.text();
    EXPECT_NE(log.find("trap guard: links longer than 2048 characters, paths with one segment more than 3 times in a "
                       "row, and more than 500 query variants of one path are not followed"),
              std::string::npos);
    for (const char* once : {"more than 500 query variants of http", "path segment \"a\" more than 3", "address longer than"}) {
        const auto first = log.find(once);
        EXPECT_NE(first, std::string::npos) << once;
        EXPECT_EQ(log.find(once, first + 1), std::string::npos) << "logged once: " << once;
    }
}

TEST_F(CrawlFixture, FailedPagesAreStoredWithWhyTheyFailedInTheCrawlsLanguage) {
    request_timeout = 1500ms;
    page("/", {"/loop", "/long", "/stall", "/cut", "/gzip-cut", "/gzip-cut-chunked", "/gzip-whole", "/markup"});
    server.route("/loop", [](const HttpRequest&) { return HttpResponse::redirect("/loop2", 302); });
    server.route("/loop2", [](const HttpRequest&) { return HttpResponse::redirect("/loop", 302); });
    server.route("/long", [](const HttpRequest& q) {
        int n = q.query.empty() ? 0 : std::stoi(q.query);
        return HttpResponse::redirect("/long?" + std::to_string(n + 1), 302);
    });
    server.route("/stall", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::html(page_html({}));
        r.body_delay = 30s;
        return r;
    });
    server.route("/cut", [](const HttpRequest&) {
        HttpResponse r;
        r.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<title>cut</title>";
        return r;
    });
    // A gzip stream cut short whose length is declared as sent, or chunked: whole as far as HTTP
    // can tell, yet the page is not all there.
    const std::string gz = tessaloom::testing::gzip_compress(page_html({}, 3000));
    for (const bool chunked : {false, true})
        server.route(chunked ? "/gzip-cut-chunked" : "/gzip-cut", [gz, chunked](const HttpRequest&) {
            HttpResponse r = HttpResponse::html(gz.substr(0, gz.size() / 2)).with_header("Content-Encoding", "gzip");
            r.chunked = chunked;
            return r;
        });
    server.route("/gzip-whole", [gz](const HttpRequest&) {
        return HttpResponse::html(gz).with_header("Content-Encoding", "gzip");
    });
    // Three megabytes of bare tags would cost the engine about half a gigabyte to read.
    server.route("/markup", [](const HttpRequest&) {
        std::string divs = "<!doctype html><title>deep</title>";
        while (divs.size() < (3 << 20)) divs += "<div>";
        auto r = HttpResponse::html(divs);
        r.gzip = true;
        return r;
    });

    // The reasons of the stored rows of the latest crawl, by URL; the answer's records agree.
    auto stored_reasons = [&](const std::vector<tessaloom::CrawlResult>& answer) {
        auto conn = db->conn();
        auto rows = tessaloom::database::task_pages(*conn, scalar(*conn, "SELECT MAX(id) FROM crawl_tasks"));
        EXPECT_TRUE(rows) << rows.error();
        std::map<std::string, std::string> reasons;
        if (!rows) return reasons;
        for (const auto& row : *rows) reasons[row.url] = row.error;
        for (const auto& record : answer) EXPECT_EQ(record.error, reasons[record.url]) << record.url;
        return reasons;
    };

    auto english = args("/");
    english.locale = "en-US";
    auto r = crawl(english);
    ASSERT_TRUE(r) << r.error();
    auto reasons = stored_reasons(*r);
    const struct {
        const char* path;
        std::string reason;
    } cases[] = {
        {"/", ""},
        {"/loop", "Redirect loop: the redirects lead back to " + server.url("/loop")},
        {"/long", "Too many redirects (more than 10)"},
        {"/stall", "The server did not answer in time"},
        {"/cut", "connection closed before the body was complete"},
        {"/gzip-cut", "The page's content could not be read or decoded: compressed body cut short"},
        {"/gzip-cut-chunked", "The page's content could not be read or decoded: compressed body cut short"},
        {"/gzip-whole", ""},
        {"/markup", "The page's content could not be read or decoded: page too large to read"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(reasons.contains(server.url(c.path))) << c.path;
        if (c.reason.empty())
            EXPECT_EQ(reasons[server.url(c.path)], "") << c.path;
        else
            EXPECT_THAT(reasons[server.url(c.path)], ::testing::HasSubstr(c.reason)) << c.path;
    }
    const auto whole = std::ranges::find(*r, server.url("/gzip-whole"), &tessaloom::CrawlResult::url);
    ASSERT_NE(whole, r->end());
    EXPECT_EQ(whole->word_count, 3000) << "the whole page was read";

    // A site that refuses the connection: its robots.txt cannot be had, so its start page is not
    // fetched, and the one record says so, in Chinese for a Chinese interface.
    tessaloom::crawl::CrawlArgs refused;
    refused.url = "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/";
    refused.locale = "zh-CN";
    auto none = crawl(refused);
    ASSERT_TRUE(none) << none.error();
    ASSERT_EQ(none->size(), 1u);
    EXPECT_EQ(stored_reasons(*none)[refused.url],
              "未抓取：无法读取该站点的 robots.txt（connection refused），爬虫暂不访问该站点，稍后会再次请求 robots.txt");
}

// A user name and password typed into the start address reach every link of the site, so the
// addresses of the answer's pages carry them; the texts about the pages never do: the reason a
// failed page keeps (in the database, the answer and its event) and every log and output line
// name the address without them.
TEST_F(CrawlFixture, ReasonsAndLogLinesNameAddressesWithoutTheirCredentials) {
    page("/", {"/loop"});
    server.route("/loop", [](const HttpRequest&) { return HttpResponse::redirect("/loop2", 302); });
    server.route("/loop2", [](const HttpRequest&) { return HttpResponse::redirect("/loop", 302); });
    const std::string port = std::to_string(server.port());
    auto start = args("/");
    start.url = "http://user:s3cret@127.0.0.1:" + port + "/";
    start.locale = "en-US";

    LogCapture logs("debug");
    ::testing::internal::CaptureStdout();
    auto r = crawl(start);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r) << r.error();

    const std::string loop = "http://user:s3cret@127.0.0.1:" + port + "/loop";
    const std::string reason = "Redirect loop: the redirects lead back to http://***@127.0.0.1:" + port + "/loop";
    const auto record = std::ranges::find(*r, loop, &tessaloom::CrawlResult::url);
    ASSERT_NE(record, r->end());
    EXPECT_EQ(record->error, reason);
    const std::int64_t task = newest_task();
    auto conn = db->conn();
    auto rows = tessaloom::database::task_pages(*conn, task);
    ASSERT_TRUE(rows) << rows.error();
    const auto row = std::ranges::find(*rows, server.url("/loop"), &tessaloom::database::CrawlPageRow::url);
    ASSERT_NE(row, rows->end());
    EXPECT_EQ(row->error, reason);
    std::vector<std::string> emitted;
    for (const auto& event : events.named("crawl-page"))
        if (event.value("url", "") == loop) emitted.push_back(event.value("error", ""));
    EXPECT_EQ(emitted, std::vector<std::string>{reason});

    EXPECT_NE(out.find("DEBUG: Crawling page: http://***@127.0.0.1:" + port + "/"), std::string::npos) << out;
    EXPECT_NE(logs.text().find("http://***@127.0.0.1:" + port + "/loop"), std::string::npos);
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    EXPECT_EQ(logs.text().find("s3cret"), std::string::npos) << logs.text();
}

// Bodies the crawl will not read whole, and replies it will not follow, each leave a record that
// says why: nothing the site sends makes a page vanish without a trace.
TEST_F(CrawlFixture, EveryCappedOrRefusedReplyIsRecordedWithWhy) {
    page("/", {"/gzip-members", "/gzip-bomb", "/br-bomb", "/zstd-bomb", "/huge-head", "/to-file", "/to-ftp"});
    // A gzip body in two members, as concatenated .gz files are: both are the page.
    const std::string words = page_html({}, 3000);
    const std::string members = tessaloom::testing::gzip_compress(words.substr(0, words.size() / 3)) +
                                tessaloom::testing::gzip_compress(words.substr(words.size() / 3));
    server.route("/gzip-members", [members](const HttpRequest&) {
        return HttpResponse::html(members).with_header("Content-Encoding", "gzip");
    });
    // Compression bombs: a few kilobytes that inflate to 16 MB of zeros, past the page cap.
    const std::string zeros(16 << 20, '\0');
    std::string br(BrotliEncoderMaxCompressedSize(zeros.size()), '\0');
    std::size_t br_size = br.size();
    ASSERT_TRUE(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, zeros.size(),
                                      reinterpret_cast<const std::uint8_t*>(zeros.data()), &br_size,
                                      reinterpret_cast<std::uint8_t*>(br.data())));
    br.resize(br_size);
    std::string zst(ZSTD_compressBound(zeros.size()), '\0');
    zst.resize(ZSTD_compress(zst.data(), zst.size(), zeros.data(), zeros.size(), 1));
    const std::pair<const char*, std::pair<std::string, const char*>> bombs[] = {
        {"/gzip-bomb", {tessaloom::testing::gzip_of_zeros(zeros.size()), "gzip"}},
        {"/br-bomb", {br, "br"}},
        {"/zstd-bomb", {zst, "zstd"}},
    };
    for (const auto& [path, bomb] : bombs)
        server.route(path, [bomb](const HttpRequest&) {
            HttpResponse r = HttpResponse::html(bomb.first).with_header("Content-Encoding", bomb.second);
            r.chunked = true;
            return r;
        });
    server.route("/huge-head", [](const HttpRequest&) {
        return HttpResponse::html(page_html({})).with_header("Set-Cookie", "session=" + std::string(1 << 20, 'a'));
    });
    server.route("/to-file", [](const HttpRequest&) { return HttpResponse::redirect("file:///etc/passwd", 302); });
    server.route("/to-ftp", [](const HttpRequest&) { return HttpResponse::redirect("ftp://127.0.0.1/pub/x", 301); });

    auto english = args("/");
    english.locale = "en-US";
    auto r = crawl(english);
    ASSERT_TRUE(r) << r.error();
    std::map<std::string, const tessaloom::CrawlResult*> by_url;
    for (const auto& p : *r) by_url[p.url] = &p;
    const std::pair<const char*, std::string> cases[] = {
        {"/gzip-members", ""},
        {"/gzip-bomb", "The page's content could not be read or decoded: body exceeds 8388608 bytes"},
        {"/br-bomb", "The page's content could not be read or decoded: body exceeds 8388608 bytes"},
        {"/zstd-bomb", "The page's content could not be read or decoded: body exceeds 8388608 bytes"},
        {"/huge-head", "The page could not be fetched: response header too large"},
        {"/to-file", "The page redirects to file:///etc/passwd, which is no web address (only http and https are "
                     "followed)"},
        {"/to-ftp", "The page redirects to ftp://127.0.0.1/pub/x, which is no web address (only http and https are "
                    "followed)"},
    };
    for (const auto& [path, reason] : cases) {
        ASSERT_TRUE(by_url.contains(server.url(path))) << path << " has no record";
        EXPECT_EQ(by_url[server.url(path)]->error, reason) << path;
    }
    EXPECT_EQ(by_url[server.url("/gzip-members")]->word_count, 3000) << "every member was read";
    EXPECT_EQ(by_url[server.url("/to-file")]->status_code, 302);
    EXPECT_EQ(by_url[server.url("/to-ftp")]->status_code, 301);
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_pages WHERE error <> ''"), 6) << "stored with their reasons";
}

TEST_F(CrawlFixture, KeepsOnlyPagesWhateverTheContentTypeSays) {
    using tessaloom::testing::gzip_compress;
    const std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(200, '\x7F');
    const std::string gz = gzip_compress(page_html({}, 300));  // served without Content-Encoding
    struct Case {
        std::string path;
        HttpResponse response;
    };
    std::vector<Case> cases = {
        {"/png", HttpResponse::html(png)},
        {"/gif", HttpResponse::html("GIF89a" + std::string(100, 'x'))},
        {"/jpeg", HttpResponse::html("\xFF\xD8\xFF\xE0" + std::string(100, 'x'))},
        {"/pdf", HttpResponse::html("%PDF-1.7\n%stuff")},
        {"/zip", HttpResponse::html(std::string("PK\x03\x04", 4) + std::string(100, 'x'))},
        {"/gzip-as-is", HttpResponse::html(gz)},
        {"/nul", HttpResponse::html("<html><body>text" + std::string(1, '\0') + "more</body></html>")},
        {"/utf16", HttpResponse::html(std::string("\xFF\xFE<\0p\0>\0h\0i\0", 12), "text/html")},
    };
    std::vector<std::string> links;
    for (const auto& c : cases) {
        links.push_back(c.path);
        server.route(c.path, [r = c.response](const HttpRequest&) { return r; });
    }
    page("/", links);
    auto r = crawl(args("/"));
    ASSERT_TRUE(r) << r.error();
    std::map<std::string, const tessaloom::CrawlResult*> by_url;
    for (const auto& p : *r) by_url[p.url] = &p;
    for (const char* binary : {"/png", "/gif", "/jpeg", "/pdf", "/zip", "/gzip-as-is", "/nul"})
        EXPECT_FALSE(by_url.contains(server.url(binary))) << binary << " is no page";
    ASSERT_TRUE(by_url.contains(server.url("/utf16")));
    EXPECT_EQ(by_url[server.url("/utf16")]->word_count, 1) << "a UTF-16 page has NUL bytes and is a page";
    EXPECT_EQ(r->size(), 2u);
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
