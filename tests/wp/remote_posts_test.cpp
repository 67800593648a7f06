// A WordPress post as the publishing view gets it, the count headers and the listing query.
#include <gtest/gtest.h>

#include "wp/remote_posts.hpp"

using namespace tessaloom;

namespace {

// A member of the wrong type takes a default instead of failing the whole post. In the excerpt,
// rendered null becomes an empty string and raw 5 becomes null. Of the categories only the
// integers 3 and -1 stay; "4" and 5.5 are dropped, and the text in tags gives an empty list.
TEST(RemotePost, MembersReadLenientlyInOrder) {
    const json post = json::parse(R"({
        "id": 42, "date": "2024-01-02T03:04:05", "modified": "2024-02-03T00:00:00", "slug": "hello",
        "status": "publish", "link": "https://blog.example/hello/",
        "title": {"raw": "Hello", "rendered": "Hello"},
        "content": {"rendered": "<p>Hi</p>", "protected": false},
        "excerpt": {"raw": 5, "rendered": null, "protected": true},
        "categories": [3, "4", 5.5, -1], "tags": "none", "featured_media": 17,
        "_embedded": {"wp:featuredmedia": [{"source_url": "https://blog.example/a.png"}]},
        "extra": "ignored"})");
    const json got = wp::remote_post(post);
    // Comparing the dumped text pins the order of the members as well, which does not follow the
    // input's. Unknown members such as "extra" are left out, and featured_image is taken from the
    // embedded media.
    EXPECT_EQ(got.dump(),
              R"({"id":42,"title":{"rendered":"Hello","raw":"Hello","protected":false},)"
              R"("content":{"rendered":"<p>Hi</p>","raw":null,"protected":false},)"
              R"("excerpt":{"rendered":"","raw":null,"protected":true},"slug":"hello","status":"publish",)"
              R"("date":"2024-01-02T03:04:05","modified":"2024-02-03T00:00:00","link":"https://blog.example/hello/",)"
              R"("categories":[3,-1],"tags":[],"featured_media":17,"featured_image":"https://blog.example/a.png",)"
              R"("_embedded":{"wp:featuredmedia":[{"source_url":"https://blog.example/a.png"}]}})");

    // The id is 2^64 - 1. It becomes 0 rather than wrapping round to -1. A title that is plain
    // text instead of an object counts as missing.
    const json empty = wp::remote_post(json::parse(R"({"id": 18446744073709551615, "title": "plain"})"));
    EXPECT_EQ(empty["id"], 0) << "an id beyond the signed range";
    EXPECT_EQ(empty["title"].dump(), R"({"rendered":"","raw":null,"protected":false})");
    EXPECT_TRUE(empty["featured_image"].is_null());
    EXPECT_TRUE(empty["_embedded"].is_null());
    // Even a value that is no object gives a post with defaults, so the caller needs no check
    // beforehand.
    EXPECT_EQ(wp::remote_post(json("not a post"))["id"], 0);
}

// A source_url that is a string wins even when it is empty. If it is absent or of another type,
// the medium size is next, and without that the result is null. The media must come as an array
// with at least one entry; a bare object is not read.
TEST(RemotePost, FeaturedImageChoice) {
    const std::pair<const char*, json> cases[] = {
        {R"({"_embedded": {"wp:featuredmedia": [{"source_url": "", "media_details": {"sizes": {"medium": {"source_url": "m.png"}}}}]}})", ""},
        {R"({"_embedded": {"wp:featuredmedia": [{"media_details": {"sizes": {"medium": {"source_url": "m.png"}}}}]}})", "m.png"},
        {R"({"_embedded": {"wp:featuredmedia": [{"source_url": 3, "media_details": {"sizes": {}}}]}})", nullptr},
        {R"({"_embedded": {"wp:featuredmedia": []}})", nullptr},
        {R"({"_embedded": {"wp:featuredmedia": {"source_url": "x"}}})", nullptr},
        {R"({})", nullptr},
    };
    for (const auto& [post, expected] : cases) EXPECT_EQ(wp::featured_image(json::parse(post)), expected) << post;
}

// A count is one optional sign and then ASCII digits up to the end of the value, within 64 signed
// bits. Twenty nines overflow and give no value rather than a clamped one. C2 B2 is the
// superscript two, which is a digit to Unicode but not here.
TEST(RemotePost, CountHeaders) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"12", 12}, {"+3", 3}, {"-1", -1}, {"0", 0}, {"abc", std::nullopt}, {"", std::nullopt},
        {"1 2", std::nullopt}, {"+-1", std::nullopt}, {"99999999999999999999", std::nullopt}, {"\xC2\xB2", std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(wp::count_header_value(value), expected) << value;
}

TEST(RemotePost, ListingQuery) {
    // These parameters are the same for each listing and stand between the page and the search
    // text.
    const std::string tail = "&_embed=1&orderby=modified&order=desc&context=edit";
    // Without arguments the query asks for 100 posts of page 1.
    EXPECT_EQ(wp::posts_query(std::nullopt, std::nullopt, std::nullopt), "per_page=100&page=1" + tail);
    // Zero is raised to 1 for both numbers, and a search of nothing but spaces is left out
    // entirely.
    EXPECT_EQ(wp::posts_query(0, 0, std::string("  ")), "per_page=1&page=1" + tail);
    // The search text is trimmed at its ends only; the space inside becomes %20, not a plus sign.
    EXPECT_EQ(wp::posts_query(-5, 3, std::string("  a b  ")), "per_page=1&page=3" + tail + "&search=a%20b");
    // The page size is held between 1 and 100, so 250 becomes 100, and page -2 becomes 1. The
    // Chinese character is escaped as its three UTF-8 bytes, and "&" and "=" are escaped so that
    // they cannot start another parameter.
    EXPECT_EQ(wp::posts_query(250, -2, std::string("中&=")), "per_page=100&page=1" + tail + "&search=%E4%B8%AD%26%3D");
    EXPECT_EQ(wp::posts_query(37, 1, std::nullopt), "per_page=37&page=1" + tail);
}

}  // namespace
