#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/url_rules.hpp"

using namespace tessaloom::net;

namespace {

Url base_for(const std::string& page_url) { return *Url::parse(page_url); }

struct HrefCase {
    const char* page;
    const char* href;
    std::optional<std::string> want;
};

}  // namespace

TEST(ResolveHref, Table) {
    const std::optional<std::string> none;
    const HrefCase cases[] = {
        {"https://h.test/", "  /a  ", "https://h.test/a"},
        {"https://h.test/", "\u00a0/a\u3000", "https://h.test/a"},
        {"https://h.test/", "#top", none},
        {"https://h.test/", "", none},
        {"https://h.test/", " \t ", none},
        {"https://h.test/", "/page#part", "https://h.test/page"},
        {"https://h.test/list?page=1", "?page=2", "https://h.test/list?page=2"},
        {"https://h.test/list#frag", "?page=2", "https://h.test/list?page=2"},
        {"https://h.test/", "//cdn.h.test/lib", "https://cdn.h.test/lib"},
        {"http://h.test:8080/", "//x.test/p", "http://x.test/p"},  // the page's own scheme
        {"https://h.test/", "//cdn.h.test/lib.js", none},
        // A link is fetched as written: a directory keeps its slash and is the base of its links.
        {"https://h.test/", "/docs/", "https://h.test/docs/"},
        {"https://h.test/docs/", "intro.html", "https://h.test/docs/intro.html"},
        {"https://h.test/docs", "intro.html", "https://h.test/intro.html"},
        {"https://h.test/", "/edge?x=/", "https://h.test/edge?x=/"},
        {"https://h.test/", "https://h.test/a///", "https://h.test/a///"},
        // Dot segments go, as in a browser, so "../" loops cannot grow addresses.
        {"https://h.test/a/b/", "../up", "https://h.test/a/up"},
        {"https://h.test/a/b/", "./x/../y", "https://h.test/a/b/y"},
        {"https://h.test/a/b/", "../../../../z", "https://h.test/z"},
        {"https://h.test/a/b/", "..", "https://h.test/a/"},
        {"https://h.test/", "https://h.test/a/./b/../c?q=../x", "https://h.test/a/c?q=../x"},
        {"https://h.test/a?next=/b/c", "x", "https://h.test/x"},
        {"https://h.test/a/#/b/c", "x", "https://h.test/a/x"},
        {"https://h.test", "x", "https://h.test/x"},
        // Browser reading: host case, default port, backslashes, encoding.
        {"https://h.test/", "HTTPS://H.TEST:443/Up", "https://h.test/Up"},
        {"https://h.test/", "Http://other.test", "http://other.test/"},
        {"https://h.test/", "\\a\\b", "https://h.test/a/b"},
        {"https://h.test/", "/caf\xC3\xA9 menu", "https://h.test/caf%C3%A9%20menu"},
        {"https://h.test/d/", "12:30", "https://h.test/d/12:30"},  // a scheme starts with a letter
        {"https://h.test/d/", "a/b:c", "https://h.test/d/a/b:c"},
        {"https://h.test/", "https://h.test:99999/", none},
        // Other schemes are never pages.
        {"https://h.test/", "javascript:void(0)", none},
        {"https://h.test/a/b/", "JavaScript:void(0)", none},
        {"https://h.test/", "mailto:", none},
        {"https://h.test/", "tel:+1", none},
        {"https://h.test/", "data:text/html,x", none},
        {"https://h.test/", "ftp://h.test/file", none},
        {"https://h.test/", "/report.PDF", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_href(base_for(c.page), c.href), c.want) << c.page << " + " << c.href;
    }
}

TEST(UrlRules, PageKeyRecognisesOnePageOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h.test/docs/", "https://h.test/docs"},
        {"https://h.test/docs", "https://h.test/docs"},
        {"https://h.test/", "https://h.test"},
        {"https://h.test/a//#x", "https://h.test/a"},
        {"https://h.test/edge?x=/", "https://h.test/edge?x=/"},
        {"https://h.test/a/?q=1", "https://h.test/a?q=1"},
    };
    for (const auto& [url, key] : cases) EXPECT_EQ(page_key(url), key) << url;
}

TEST(ResolveHref, ResourceVariantKeepsFileAddresses) {
    const auto base = base_for("https://h.test/blog/post");
    EXPECT_EQ(resolve_resource_href(base, "/static/app.js"), "https://h.test/static/app.js");
    EXPECT_EQ(resolve_resource_href(base, "css/site.css"), "https://h.test/blog/css/site.css");
    EXPECT_EQ(resolve_resource_href(base, "javascript:x"), std::nullopt);
    EXPECT_EQ(resolve_resource_href(base, ""), std::nullopt);
}

TEST(UrlRules, IsNonPageResource) {
    const std::pair<const char*, bool> cases[] = {
        {"https://h.test/Photo.JPG", true},    {"https://h.test/file.jpg?x=1", true},
        {"https://h.test/a.b/c", false},       {"https://h.test/archive.tar.gz", true},
        {"https://h.test/page.", false},       {"https://h.test", false},
        {"https://h.test/db.sqlite", true},    {"HTTPS://h.test/a", true},
        {"ftp://h.test/a", true},              {"https://h.test/a.html#x.png", false},
        {"https://h.test/page.php", false},    {"https://h.test/font.woff2", true},
        {"https://h.test/.well-known/x", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(is_non_page_resource(url), want) << url;
}

TEST(UrlRules, SitePrefixesAndMembership) {
    EXPECT_EQ(site_prefixes("https://www.h.test/x"), std::make_pair(std::string("https://www.h.test"), std::string("https://h.test")));
    EXPECT_EQ(site_prefixes("http://h.test:8080/x"), std::make_pair(std::string("http://h.test:8080"), std::string("http://www.h.test:8080")));
    EXPECT_EQ(site_prefixes("plain"), std::make_pair(std::string("plain"), std::string("plain")));
    EXPECT_EQ(site_prefixes("https://h.test"), std::make_pair(std::string("https://h.test"), std::string("https://www.h.test")));

    const std::pair<const char*, bool> cases[] = {
        {"https://h.test", true},          {"https://h.test/a", true},
        {"https://h.test?x", true},        {"https://www.h.test/a", true},
        {"https://h.test2/", false},       {"https://h.test.other.net/", false},
        {"http://h.test/a", false},        {"https://h.test:8443/", false},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(is_same_site(url, "https://h.test", "https://www.h.test"), want) << url;
}

TEST(UrlRules, OriginAndPath) {
    EXPECT_EQ(url_origin("https://h.test/a/b"), "https://h.test");
    EXPECT_EQ(url_origin("https://h.test"), "https://h.test");
    EXPECT_EQ(url_origin("no scheme/x"), "no scheme/x");
    EXPECT_EQ(url_path("https://h.test/a?b=1"), "/a?b=1");
    EXPECT_EQ(url_path("https://h.test"), "/");
    EXPECT_EQ(url_path("a/b"), "/b");
    EXPECT_EQ(url_path("ab"), "/");
}

TEST(UrlRules, ClassifyContentType) {
    const std::pair<const char*, bool> cases[] = {
        {"text/html; charset=utf-8", true},  {"Application/PDF", false},
        {"application/json; charset=utf-8", false}, {"application/ld+json", true},
        {"application/vnd.ms-excel", false}, {"font/woff2", false},
        {"", true},                          {"  ; charset=x", true},
        {"image/svg+xml", true},             {"image/png", false},
        {"application/javascript", true},    {"application/xml", true},
        {" TEXT/PLAIN ", true},              {"application/octet-stream", false},
    };
    for (const auto& [type, want] : cases) EXPECT_EQ(classify_content_type(type), want) << type;
}
