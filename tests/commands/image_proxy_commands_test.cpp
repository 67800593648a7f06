// proxy_images_in_html through the dispatcher against loopback image servers.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "commands/image_proxy.hpp"
#include "commands/stored_crawl_fixture.hpp"

namespace {

using namespace qv_test;

// Adds helpers for running the command and building the expected text on top of StoredCrawl.
// Expected data URLs take their marker from the answer under test, so the tests fix how markers
// are used but not what they look like.
struct ImageProxy : StoredCrawl {
    // Both lengths are given because the second piece starts with a zero byte, where a string
    // built from a bare literal would end. The 12 bytes encode to 16 base64 characters without
    // padding.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\1\2\xff", 4);

    json proxy(const std::string& html) { return call_ok(app, "proxy_images_in_html", {{"html", html}}); }
    // The data URL of entry `i` of an answer's map: its marker travels as a parameter of the type.
    static std::string data(const json& answer, std::size_t i, const std::string& type, const std::string& bytes) {
        // With empty bytes the result stops right after the base64 comma, which is the form a
        // repeated image takes.
        return "data:" + type + ";" + answer["url_map"][i][1].get<std::string>() + ";base64," +
               tessaloom::base64_encode(bytes);
    }
    static std::vector<std::string> addresses(const json& answer) {
        std::vector<std::string> out;
        for (const auto& entry : answer["url_map"]) out.push_back(entry[0]);
        return out;
    }
};

TEST_F(ImageProxy, EachDistinctImageIsFetchedOnceAndInlinedInDocumentOrder) {
    // The first image in the text answers 200 ms late, so a map filled in order of arrival could
    // not pass the order check below.
    server.route("/slow.png", [&](const HttpRequest&) {
        server.sleep(std::chrono::milliseconds(200));
        return HttpResponse{.headers = {{"Content-Type", "image/png"}}, .body = png};
    });
    server.route("/a.gif", [](const HttpRequest&) { return HttpResponse{.headers = {{"Content-Type", "image/gif"}}, .body = "GIF89a"}; });
    // A raw reply, so that it has no Content-Type at all.
    server.route("/untyped", [](const HttpRequest&) { return HttpResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"}; });
    const std::string slow = server.url("/slow.png"), gif = server.url("/a.gif"), untyped = server.url("/untyped");
    const std::string html = "<p><img src=\"" + slow + "\"><img src='" + gif + "'><img src=\"" + slow +
                             "\"></p><img SRC=\"" + untyped + "\"><script src=\"" + gif + "\"></script><img src=\"" + slow + "\">";

    const json answer = proxy(html);
    EXPECT_EQ(addresses(answer), (std::vector<std::string>{slow, gif, untyped}));
    const std::string png_url = data(answer, 0, "image/png", png), gif_url = data(answer, 1, "image/gif", "GIF89a");
    // The bytes travel once: a repeated image refers to them by its marker.
    const std::string png_ref = data(answer, 0, "image/png", ""), gif_ref = data(answer, 1, "image/gif", "");
    // Only the first use of an address carries bytes. The script's src is rewritten too, as a
    // repeat of the gif, while the upper-case SRC keeps its address although the map has an entry
    // for it.
    EXPECT_EQ(answer["html"], "<p><img src=\"" + png_url + "\"><img src='" + gif_url + "'><img src=\"" + png_ref +
                                  "\"></p><img SRC=\"" + untyped + "\"><script src=\"" + gif_ref +
                                  "\"></script><img src=\"" + png_ref + "\">");
    // Six src attributes name three distinct addresses, hence three requests.
    EXPECT_EQ(server.request_count(), 3u);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
}

TEST_F(ImageProxy, WhatIsNotFetchedOrNotAnImageKeepsItsAddress) {
    // Comparing the dumped text also pins that an empty map is written as [] and not as null.
    EXPECT_EQ(proxy("<p>text only</p>").dump(), R"({"html":"<p>text only</p>","url_map":[]})");
    const std::string inline_only = "<img src=\"data:image/png;base64,AA==\">";
    EXPECT_EQ(proxy(inline_only)["html"], inline_only);
    // Checked before any route is added. The count is cumulative, so the five expected at the end
    // all belong to the second half.
    EXPECT_EQ(server.request_count(), 0u);

    server.route("/missing.png", [](const HttpRequest&) { return HttpResponse::html("<h1>an error page served as 200</h1>"); });
    server.route("/page", [](const HttpRequest&) { return HttpResponse{.status = 404, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = "<h1>gone</h1>"}; });
    server.route("/svg", [](const HttpRequest&) { return HttpResponse{.headers = {{"Content-Type", "image/svg+xml"}}, .body = "<svg/>"}; });
    // The quote inside this type would end the src attribute if the type were copied into a data
    // URL, so the image must keep its address.
    server.route("/quote", [](const HttpRequest&) {
        return HttpResponse{.headers = {{"Content-Type", "image/png\" onerror=\"alert(1)"}}, .body = "x"};
    });
    // 21 << 20 is 22,020,096 zeros, which gzip shrinks to a small body. The size on the wire
    // therefore says little, and the image is refused for what it unpacks to.
    server.route("/huge.png", [](const HttpRequest&) {
        return HttpResponse{.headers = {{"Content-Type", "image/png"}}, .body = tessaloom::testing::gzip_of_zeros(21 << 20)}
            .with_header("Content-Encoding", "gzip");
    });
    // The one image that gets inlined stands last, so everything before the final img tag can be
    // compared unchanged.
    const std::string html = "<img src=\"" + server.url("/missing.png") + "\"><img src=\"" + server.url("/page") +
                             "\"><img src=\"/relative.png\"><img src=\"file:///etc/passwd\"><img src=\"DATA:image/png;base64,AA==\">"
                             "<img src=\"" + server.url("/quote") + "\"><img src=\"" + server.url("/huge.png") +
                             "\"><img src=\"app://quorvane/index.html\"><img src=\"" + server.url("/svg") + "\">";
    const json answer = proxy(html);
    EXPECT_EQ(addresses(answer), (std::vector<std::string>{server.url("/svg")}));
    EXPECT_EQ(answer["html"], html.substr(0, html.rfind("<img")) + "<img src=\"" + data(answer, 0, "image/svg+xml", "<svg/>") + "\">");
    EXPECT_EQ(server.request_count(), 5u) << "only the five http addresses were asked";
}

// A CDN host and its origin, or two ?ver= variants, serve the same bytes: each address keeps an
// entry of its own, so saving turns every image back into its own address.
TEST_F(ImageProxy, SameBytesAtTwoAddressesKeepTheirOwnEntries) {
    for (const char* path : {"/day-1.jpg", "/day-2.jpg"})
        server.route(path, [&](const HttpRequest&) { return HttpResponse{.headers = {{"Content-Type", "image/jpeg"}}, .body = png}; });
    // This is the decoded address the map must hold; the markup below spells the same address with
    // an escaped ampersand.
    const std::string one = server.url("/day-1.jpg"), two = server.url("/day-2.jpg") + "?ver=2&w=300";
    const json answer = proxy("<img src=\"" + one + "\"><img src=\"" + server.url("/day-2.jpg") + "?ver=2&amp;w=300\">");
    EXPECT_EQ(addresses(answer), (std::vector<std::string>{one, two}));
    // Equal bytes still get different markers, so a marker cannot be derived from the content
    // alone.
    EXPECT_NE(answer["url_map"][0][1], answer["url_map"][1][1]);
    EXPECT_EQ(answer["html"], "<img src=\"" + data(answer, 0, "image/jpeg", png) + "\"><img src=\"" +
                                  data(answer, 1, "image/jpeg", png) + "\">")
        << "the address written with &amp; is rewritten too";
    // The whole dumped answer is searched, map included, so a copy of the bytes stored beside an
    // address would be counted as well.
    const std::string whole = answer.dump(), bytes = tessaloom::base64_encode(png);
    std::size_t copies = 0;
    for (std::size_t at = 0; (at = whole.find(bytes, at)) != std::string::npos; at += bytes.size()) ++copies;
    EXPECT_EQ(copies, 2u) << "the bytes travel once per image in the text and nowhere else";
}

// One photo repeated through a post, written once with the other quotes and once with "&amp;":
// its bytes are in the answer once, however often it stands in the text.
TEST_F(ImageProxy, ARepeatedImageTravelsOnce) {
    // A million bytes become 1,333,336 base64 characters, so a second copy could not hide within
    // the size allowance below.
    const std::string photo(1'000'000, 'p');
    server.route("/photo.jpg", [&](const HttpRequest&) { return HttpResponse{.headers = {{"Content-Type", "image/jpeg"}}, .body = photo}; });
    const std::string url = server.url("/photo.jpg") + "?w=1&h=2";
    std::string html = "<img src='" + server.url("/photo.jpg") + "?w=1&amp;h=2'>";
    for (int i = 0; i < 9; ++i) html += "<p>Again</p><img src=\"" + url + "\">";
    const auto answer = tessaloom::commands::proxy_images_in_html(html);
    // Stops the test here on failure, since the lines below dereference the answer.
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->url_map.size(), 1u);
    const std::string bytes = tessaloom::base64_encode(photo);
    // The encoded photo is one repeated group, cHBw, but ends in cA==, so it cannot match itself
    // at a shifted position and the first and last match coincide for a single copy.
    EXPECT_EQ(answer->html.find(bytes), answer->html.rfind(bytes));
    // Allows each of the ten images 64 characters for its prefix and marker.
    EXPECT_LT(answer->html.size(), bytes.size() + html.size() + 10 * 64);
    const std::string ref = "data:image/jpeg;" + answer->url_map[0].second + ";base64,";
    std::size_t refs = 0;
    // The closing double quote right after the comma selects sources without bytes. The first
    // image carries the bytes and is not counted, which leaves nine.
    for (std::size_t at = 0; (at = answer->html.find(ref + "\"", at)) != std::string::npos; ++at) ++refs;
    EXPECT_EQ(refs, 9u);
    EXPECT_EQ(server.request_count(), 1u);
}

// Ten 4.2 MB photos served slowly: reading stops at the total of 24 MiB, and the photos past it
// keep their addresses; a photo larger than one image's bound is never read whole.
TEST_F(ImageProxy, ImagesPastTheBudgetKeepTheirAddresses) {
    // Five photos make 21,000,000 bytes, under the 25,165,824 of 24 MiB; a sixth would make
    // 25,200,000.
    const std::string photo(4'200'000, 'p');
    std::string html;
    for (int i = 1; i <= 10; ++i) {
        const std::string path = "/photo-" + std::to_string(i) + ".jpg";
        server.route(path, [&](const HttpRequest&) {
            return HttpResponse{.headers = {{"Content-Type", "image/jpeg"}}, .body = photo, .trickle_bytes = 1 << 20,
                                .trickle_delay = std::chrono::milliseconds(10)};
        });
        html += "<img src=\"" + server.url(path) + "\">";
    }
    // 19 << 20 is 19,922,944 bytes, less than the total on its own, so the total alone would not
    // rule the poster out.
    server.route("/poster.jpg", [](const HttpRequest&) {
        return HttpResponse{.headers = {{"Content-Type", "image/jpeg"}}, .body = std::string(19 << 20, 'x')};
    });
    html += "<img src=\"" + server.url("/poster.jpg") + "\">";

    // Called directly: the answer is large, and its trip through JSON is no part of what is tested.
    const auto answer = tessaloom::commands::proxy_images_in_html(html);
    ASSERT_TRUE(answer);
    // Only the number of inlined photos is checked, not which ones they are.
    const std::size_t inlined = answer->url_map.size();
    EXPECT_EQ(inlined, 5u) << "five photos fit in 24 MiB, the sixth would not";
    // Base64 turns three bytes into four characters, so a full 24 MiB gives 33,554,432 characters;
    // the original markup is added on top.
    EXPECT_LT(answer->html.size(), 24u * 1024 * 1024 * 4 / 3 + html.size());
    std::size_t kept = 0;
    // Inlined sources start with data:, so this finds just the addresses left in place: five
    // photos and the poster.
    for (std::size_t at = 0; (at = answer->html.find("src=\"http://", at)) != std::string::npos; ++at) ++kept;
    EXPECT_EQ(kept, 11 - inlined) << "the rest, the poster included, keep their addresses";
}

}  // namespace
