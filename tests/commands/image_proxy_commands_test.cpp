// proxy_images_in_html through the dispatcher against loopback image servers.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "commands/stored_crawl_fixture.hpp"

namespace {

using namespace qv_test;

struct ImageProxy : StoredCrawl {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\1\2\xff", 4);

    json proxy(const std::string& html) { return call_ok(app, "proxy_images_in_html", {{"html", html}}); }
    std::string data(const std::string& type, const std::string& bytes) {
        return "data:" + type + ";base64," + tessaloom::base64_encode(bytes);
    }
};

TEST_F(ImageProxy, EachDistinctImageIsFetchedOnceAndInlinedInDocumentOrder) {
    server.route("/slow.png", [&](const HttpRequest&) {
        server.sleep(std::chrono::milliseconds(200));
        return HttpResponse{.headers = {{"Content-Type", "image/png"}}, .body = png};
    });
    server.route("/a.gif", [](const HttpRequest&) { return HttpResponse{.headers = {{"Content-Type", "image/gif"}}, .body = "GIF89a"}; });
    server.route("/untyped", [](const HttpRequest&) { return HttpResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"}; });
    const std::string slow = server.url("/slow.png"), gif = server.url("/a.gif"), untyped = server.url("/untyped");
    const std::string html = "<p><img src=\"" + slow + "\"><img src='" + gif + "'><img src=\"" + slow +
                             "\"></p><img SRC=\"" + untyped + "\"><script src=\"" + gif + "\"></script><img src=\"" + slow + "\">";

    const json answer = proxy(html);
    const std::string png_url = data("image/png", png), gif_url = data("image/gif", "GIF89a");
    EXPECT_EQ(answer["url_map"], json::array({json::array({slow, png_url}), json::array({gif, gif_url}),
                                              json::array({untyped, data("image/png", "abc")})}));
    EXPECT_EQ(answer["html"], "<p><img src=\"" + png_url + "\"><img src='" + gif_url + "'><img src=\"" + png_url +
                                  "\"></p><img SRC=\"" + untyped + "\"><script src=\"" + gif_url +
                                  "\"></script><img src=\"" + png_url + "\">");
    EXPECT_EQ(server.request_count(), 3u);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
}

TEST_F(ImageProxy, WhatIsNotFetchedOrNotAnImageKeepsItsAddress) {
    EXPECT_EQ(proxy("<p>text only</p>").dump(), R"({"html":"<p>text only</p>","url_map":[]})");
    const std::string inline_only = "<img src=\"data:image/png;base64,AA==\">";
    EXPECT_EQ(proxy(inline_only)["html"], inline_only);
    EXPECT_EQ(server.request_count(), 0u);

    server.route("/missing.png", [](const HttpRequest&) { return HttpResponse::html("<h1>an error page served as 200</h1>"); });
    server.route("/page", [](const HttpRequest&) { return HttpResponse{.status = 404, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = "<h1>gone</h1>"}; });
    server.route("/svg", [](const HttpRequest&) { return HttpResponse{.headers = {{"Content-Type", "image/svg+xml"}}, .body = "<svg/>"}; });
    server.route("/quote", [](const HttpRequest&) {
        return HttpResponse{.headers = {{"Content-Type", "image/png\" onerror=\"alert(1)"}}, .body = "x"};
    });
    server.route("/huge.png", [](const HttpRequest&) {
        return HttpResponse{.headers = {{"Content-Type", "image/png"}}, .body = tessaloom::testing::gzip_of_zeros(21 << 20)}
            .with_header("Content-Encoding", "gzip");
    });
    const std::string html = "<img src=\"" + server.url("/missing.png") + "\"><img src=\"" + server.url("/page") +
                             "\"><img src=\"/relative.png\"><img src=\"file:///etc/passwd\"><img src=\"DATA:image/png;base64,AA==\">"
                             "<img src=\"" + server.url("/quote") + "\"><img src=\"" + server.url("/huge.png") +
                             "\"><img src=\"app://quorvane/index.html\"><img src=\"" + server.url("/svg") + "\">";
    const json answer = proxy(html);
    EXPECT_EQ(answer["url_map"], json::array({json::array({server.url("/svg"), data("image/svg+xml", "<svg/>")})}));
    EXPECT_EQ(answer["html"], html.substr(0, html.rfind("<img")) + "<img src=\"" + data("image/svg+xml", "<svg/>") + "\">");
    EXPECT_EQ(server.request_count(), 5u) << "only the five http addresses were asked";
}

}  // namespace
