// Which sources an article's images are fetched from, which replies may be inlined, and the
// textual rewrite of the source attributes.
#include <gtest/gtest.h>

#include "wp/image_inline.hpp"

using namespace tessaloom;

namespace {

// Sources are compared after entities are decoded, so "&amp;" comes back as "&", and 1.png is
// listed once although it appears twice. Upper-case SRC, spaces around "=" and missing quotes are
// all read. "data:" sources are left out, but only in lower case: "DATA:x" stays, as do the
// relative and the empty source. An image inside a template is not listed.
TEST(ImageInline, DistinctSourcesInDocumentOrder) {
    const std::string html =
        R"(<p><img src="https://a.example/1.png"><img SRC = https://a.example/2.png>)"
        R"(<img src="data:image/png;base64,AA=="><img alt="no source"><img src="DATA:x">)"
        R"(<img src='https://a.example/1.png'><img src="/relative.png"><img src="">)"
        R"(<img src="https://a.example/q?a=1&amp;b=2"><template><img src="https://a.example/t.png"></template></p>)";
    EXPECT_EQ(wp::image_sources(html),
              (std::vector<std::string>{"https://a.example/1.png", "https://a.example/2.png", "DATA:x", "/relative.png",
                                        "", "https://a.example/q?a=1&b=2"}));
    EXPECT_TRUE(wp::image_sources("<p>no images</p>").empty());
}

// No value means a reply without the header, which is a different case from a header that is
// present but empty.
net::Response reply(std::optional<std::string> content_type) {
    net::Response r;
    r.status = 200;
    if (content_type) r.headers.push_back({"content-type", *content_type});
    return r;
}

TEST(ImageInline, OnlyImageRepliesAreInlined) {
    // A header that is missing or unreadable, with a control byte or bytes outside ASCII, falls
    // back to image/png. A readable one must name an image and is passed on unchanged, parameters
    // and letter case included. Quotes and commas are refused, since the type ends up inside an
    // attribute value and a comma ends the head of a data URL.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"image/jpeg", "image/jpeg"},
        {"IMAGE/WebP; q=1", "IMAGE/WebP; q=1"},
        {std::nullopt, "image/png"},
        {"image/png\x01", "image/png"},
        {"caf\xC3\xA9", "image/png"},
        {"", std::nullopt},
        {"text/html; charset=utf-8", std::nullopt},
        {"application/javascript", std::nullopt},
        {"image/", std::nullopt},
        {"image/png\" onerror=\"alert(1)", std::nullopt},
        {"image/png,<script>", std::nullopt},
    };
    for (const auto& [header, type] : cases) EXPECT_EQ(wp::inline_image_type(reply(header)), type) << header.value_or("(none)");
    // Six bytes make exactly eight base64 characters, so there is no padding.
    EXPECT_EQ(wp::data_url("image/gif", "GIF89a"), "data:image/gif;base64,R0lGODlh");
}

// The rewrite works on the text, not on a parsed document: it looks for src= in lower case,
// directly followed by a quoted source. That is why data-src and the script's src are changed,
// while SRC, spaces around "=" and unquoted values are not. The closing quote must follow the
// source directly, so "1.png?x" is left alone.
TEST(ImageInline, RewritesTheExactAttributeFormsOnly) {
    const std::vector<std::pair<std::string, std::string>> pairs = {{"https://a/1.png", "data:image/png;base64,AQ=="},
                                                                     {"https://a/2.png", "data:image/png;base64,Ag=="}};
    const std::string html =
        R"(<img src="https://a/1.png"><img src='https://a/1.png'><img data-src="https://a/2.png">)"
        R"(<img SRC="https://a/1.png"><img src = "https://a/1.png"><img src=https://a/1.png>)"
        R"(<script src="https://a/2.png"></script><img src="https://a/1.png?x"><img src="https://a/2.png">)";
    // The bytes once, at the first occurrence; later ones refer to them by the head.
    EXPECT_EQ(wp::rewrite_sources(html, pairs),
              R"(<img src="data:image/png;base64,AQ=="><img src='data:image/png;base64,'>)"
              R"(<img data-src="data:image/png;base64,Ag==">)"
              R"(<img SRC="https://a/1.png"><img src = "https://a/1.png"><img src=https://a/1.png>)"
              R"(<script src="data:image/png;base64,"></script><img src="https://a/1.png?x">)"
              R"(<img src="data:image/png;base64,">)");

    // A source written with the other kind of quote inside it; the first occurrence in the text
    // carries the bytes whatever its quotes, and the "&amp;" form is the same image.
    EXPECT_EQ(wp::rewrite_sources(R"(<img src='https://a/"q".png'><i src="https://a/"q".png">)",
                                  {{R"(https://a/"q".png)", "data:image/png;base64,Aw=="}}),
              R"(<img src='data:image/png;base64,Aw=='><i src="https://a/"q".png">)");
    // The head reaches up to and including "base64,", so a parameter such as ";x=1" stays in the
    // later references.
    EXPECT_EQ(wp::rewrite_sources(R"(<img src='https://a/3.png?a=1&amp;b=2'><img src="https://a/3.png?a=1&b=2">)",
                                  {{"https://a/3.png?a=1&b=2", "data:image/png;x=1;base64,BA=="}}),
              R"(<img src='data:image/png;x=1;base64,BA=='><img src="data:image/png;x=1;base64,">)");
    // An attribute cut off before its closing quote comes back unchanged.
    EXPECT_EQ(wp::rewrite_sources(R"(<img src="unclosed)", pairs), R"(<img src="unclosed)");
}

}  // namespace
