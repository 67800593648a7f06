/*
 * Pins down the text taken from a page's body, with one blank after each text node, by parsing
 * small HTML strings and comparing the whole result. A helper parses and extracts in one
 * expression, so a case is just HTML and expected text.
 */
#include "seo/visible_text.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

std::string visible(std::string_view html) { return seo::visible_body_text(html::Document::parse(html)); }

}  // namespace

TEST(VisibleText, TextNodesOfTheBodyEachFollowedByASpace) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<title>T</title><p>Hello <b>big</b> world</p>", "Hello  big  world "},
        {"<p>a &amp; b&nbsp;c</p>\n<p>d</p>", "a & b\u00A0c \n d "},
        {"<p>x</p><svg><title>icon</title><text>t</text></svg><style>p{}</style><script>s()</script>"
         "<iframe>i</iframe><noscript><p>n</p></noscript><template><p>t</p></template><!--c--><p>y</p>",
         "x y "},
        {"<div><span><em>deep</em></span></div>tail", "deep tail "},
        {"<body class=ignored></body>", ""},
        {"", ""},
        {"<frameset><frame></frameset>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(visible(c.html), c.text) << c.html;
}

TEST(VisibleText, DeeplyNestedPagesDoNotExhaustTheStack) {
    // The spans are never closed, so they nest inside one another; a walk that used one call frame
    // per level could run out of stack.
    std::string html;
    for (int i = 0; i < 50000; ++i) html += "<span>";
    html += "core";
    EXPECT_EQ(visible(html), "core ");
}
