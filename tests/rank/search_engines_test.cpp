// Search URLs and the search-page client.
#include <gtest/gtest.h>

#include "rank/search_engines.hpp"
#include "support/http_server.hpp"

namespace {

using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

// Checks the search URLs as plain strings, then sends real requests from the search-page client to
// a loopback server. The engine name chooses the URL form, and the region and language fill its
// parameters. Service origins can be replaced for tests; that setting lasts beyond the call, so
// the test that changes it must put it back.
TEST(SearchUrls, EngineRegionLanguageAndKeyword) {
    const struct {
        const char* engine;
        const char* keyword;
        const char* region;
        const char* language;
        // Bing folds region and language into mkt: "us" gives en-US like "US", and an empty or
        // unknown region such as "USA" falls back to en-US. Google gets the region unchanged in
        // gl. In the keyword, letters and - . _ ~ stay while other bytes are escaped, so each
        // Chinese character becomes three escapes.
        const char* want;
    } cases[] = {
        {"bing", "coffee & tea", "US", "en", "https://www.bing.com/search?q=coffee%20%26%20tea&count=30&setlang=en&mkt=en-US"},
        {"bing", "k", "us", "en", "https://www.bing.com/search?q=k&count=30&setlang=en&mkt=en-US"},
        {"bing", "k", "GB", "en", "https://www.bing.com/search?q=k&count=30&setlang=en&mkt=en-GB"},
        {"bing", "k", "DE", "de", "https://www.bing.com/search?q=k&count=30&setlang=de&mkt=de-DE"},
        {"bing", "k", "FR", "fr", "https://www.bing.com/search?q=k&count=30&setlang=fr&mkt=fr-FR"},
        {"bing", "k", "CN", "zh-CN", "https://www.bing.com/search?q=k&count=30&setlang=zh-CN&mkt=zh-CN"},
        {"bing", "k", "", "en", "https://www.bing.com/search?q=k&count=30&setlang=en&mkt=en-US"},
        {"bing", "k", "USA", "en", "https://www.bing.com/search?q=k&count=30&setlang=en&mkt=en-US"},
        {"google", "咖啡 a-b.c_d~e/f", "CN", "zh-CN",
         "https://www.google.com/search?q=%E5%92%96%E5%95%A1%20a-b.c_d~e%2Ff&num=30&hl=zh-CN&gl=CN&udm=14"},
        {"Bing", "k", "US", "en", "https://www.google.com/search?q=k&num=30&hl=en&gl=US&udm=14"},
        {"", "k", "", "x y", "https://www.google.com/search?q=k&num=30&hl=x y&gl=&udm=14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rank::build_search_url(c.engine, c.keyword, c.region, c.language), c.want) << c.engine << c.region;
    EXPECT_EQ(rank::engine_name("bing"), "bing");
    // The match is exact, so another case or a trailing space already means Google.
    for (const char* other : {"Bing", "BING", "google", "", "bing "}) EXPECT_EQ(rank::engine_name(other), "google");
}

TEST(SearchUrls, OriginsComeFromOnePlace) {
    // Different ports show that each engine looks up its own origin. Nothing connects to them, as
    // only strings are built.
    net::set_service_origin_for_tests(rank::kBingSearch.name, "http://127.0.0.1:9");
    net::set_service_origin_for_tests(rank::kGoogleSearch.name, "http://127.0.0.1:8");
    EXPECT_EQ(rank::build_search_url("bing", "k", "CN", "zh-CN"),
              "http://127.0.0.1:9/search?q=k&count=30&setlang=zh-CN&mkt=zh-CN");
    EXPECT_EQ(rank::build_search_url("google", "k", "CN", "zh-CN"),
              "http://127.0.0.1:8/search?q=k&num=30&hl=zh-CN&gl=CN&udm=14");
    // Without this reset, later tests in the same process would build URLs with the fake origins.
    net::set_service_origin_for_tests(rank::kBingSearch.name, "");
    net::set_service_origin_for_tests(rank::kGoogleSearch.name, "");
    EXPECT_TRUE(rank::build_search_url("google", "k", "", "").starts_with("https://www.google.com/search?"));
}

TEST(SerpClient, SendsBrowserHeadersAndFollowsFiveRedirects) {
    EXPECT_EQ(rank::accept_language("zh-CN"), "zh-CN,zh;q=0.9,en;q=0.8");
    // The part before the hyphen is added as second choice; "en" has no hyphen, so it simply
    // repeats.
    EXPECT_EQ(rank::accept_language("en"), "en,en;q=0.9,en;q=0.8");

    HttpServer server;
    server.route("/page", [](const HttpRequest&) { return HttpResponse::html("<title>t</title>"); });
    for (int i = 1; i <= 6; ++i)
        server.route("/r" + std::to_string(i), [i](const HttpRequest&) {
            // /r1 leads to /page and each other step to the one below it, so /rN takes exactly N
            // redirects.
            return HttpResponse::redirect(i == 1 ? "/page" : "/r" + std::to_string(i - 1));
        });
    auto client = rank::build_serp_client("UA/1", "de-DE");
    ASSERT_TRUE(client) << client.error();
    auto page = client->get(server.url("/page"));
    ASSERT_TRUE(page) << page.error().text;
    const HttpRequest sent = server.requests().back();
    EXPECT_EQ(sent.header("User-Agent"), "UA/1");
    EXPECT_EQ(sent.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    EXPECT_EQ(sent.header("Accept-Language"), "de-DE,de;q=0.9,en;q=0.8");
    EXPECT_EQ(sent.header("Cache-Control"), "no-cache");

    auto five = client->get(server.url("/r5"));
    ASSERT_TRUE(five) << five.error().text;
    EXPECT_EQ(five->status, 200);
    // /r6 needs a sixth redirect, and passing the limit is an error rather than a returned 302.
    EXPECT_FALSE(client->get(server.url("/r6")));

    // A line break would start a new header, so the client is refused when built, before any
    // request. The language is held to the same rule below, even for a lone newline.
    auto bad = rank::build_serp_client("UA\r\nX-Injected: 1", "en");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("创建 HTTP 客户端失败: ")) << bad.error();
    EXPECT_FALSE(rank::build_serp_client("UA", "en\nX: y"));
}

}  // namespace
