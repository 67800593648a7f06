// What a result's own page says about itself, fetched from a loopback server.
#include <gtest/gtest.h>

#include "rank/page_seo.hpp"
#include "rank/search_engines.hpp"
#include "support/http_server.hpp"

namespace {

using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

TEST(PageSeo, ReadsEveryPageWhateverItsStatus) {
    HttpServer server;
    server.route("/full", [](const HttpRequest&) {
        return HttpResponse::html(R"(<html><head><title> Grinders </title>
            <meta name="description"><meta name="Description" content=" Burr and blade ">
            <meta NAME="KEYWORDS" content="grinder, burr"><meta name="keywords" content="second"></head>
            <body><h1>Foo</h1><p>text</p><h1> <em>Bar</em> </h1></body></html>)");
    });
    server.route("/gone", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::html("<title>Not here</title><meta name=description content=d><h1>404</h1>");
        r.status = 404;
        return r;
    });
    server.route("/drawing", [](const HttpRequest&) {
        return HttpResponse::html("<title>Doc</title><body><svg><title>Drawing</title></svg></body>");
    });
    server.route("/gbk", [](const HttpRequest&) {
        return HttpResponse::html("<title>\xD6\xD0\xCE\xC4</title>", "text/html; charset=gbk");
    });
    server.route("/json", [](const HttpRequest&) { return HttpResponse::json(R"({"title":"x"})"); });
    server.route("/cut", [](const HttpRequest&) {
        HttpResponse r;
        r.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<title>cut</title>";
        return r;
    });

    const struct {
        std::string url;
        rank::PageSeoInfo want;
    } cases[] = {
        {server.url("/full"), {"Grinders", " Burr and blade ", "grinder, burr", "Foo Bar", 200}},
        {server.url("/gone"), {"Not here", "d", "", "404", 404}},
        {server.url("/drawing"), {"DocDrawing", "", "", "", 200}},
        {server.url("/gbk"), {"中文", "", "", "", 200}},
        {server.url("/json"), {"", "", "", "", 200}},
        {server.url("/cut"), {"", "", "", "", 200}},  // the body could not be read in full
        {"http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/", {}},
        {"not a url", {}},
    };
    auto client = rank::build_serp_client("UA", "en");
    ASSERT_TRUE(client);
    for (const auto& c : cases) {
        const rank::PageSeoInfo got = rank::fetch_page_seo(*client, c.url);
        EXPECT_EQ(got.title, c.want.title) << c.url;
        EXPECT_EQ(got.description, c.want.description) << c.url;
        EXPECT_EQ(got.keywords, c.want.keywords) << c.url;
        EXPECT_EQ(got.h1, c.want.h1) << c.url;
        EXPECT_EQ(got.status_code, c.want.status_code) << c.url;
    }
}

TEST(PageSeo, TitleOfTheHtml) {
    EXPECT_EQ(rank::html_title("<title>\n A \n</title><title>B</title>"), "A \nB");
    EXPECT_EQ(rank::html_title("<p>no title</p>"), "");
}

}  // namespace
