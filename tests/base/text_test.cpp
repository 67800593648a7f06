/*
 * Pins the text helpers by example, with emphasis on where ASCII rules end and Unicode rules begin
 * and on what happens to empty or cut input.
 */
#include <gtest/gtest.h>

#include "base/text.hpp"

using namespace tessaloom;

TEST(Text, TrimUnicodeRemovesWhiteSpaceOfEveryWidth) {
    EXPECT_EQ(trim_unicode(" \t\n a b \r\n"), "a b");
    EXPECT_EQ(trim_unicode("\u00a0\u2003x\u3000\u2029"), "x");
    EXPECT_EQ(trim_unicode("\u200bx"), "\u200bx");  // zero-width space is no White_Space
    EXPECT_EQ(trim_unicode("\u3000"), "");
    // E3 80 is the start of the three-byte U+3000, which would be trimmed if it were complete.
    EXPECT_EQ(trim_unicode("\xe3\x80"), "\xe3\x80");  // a cut sequence is kept, not over-read
    EXPECT_EQ(trim_unicode("x\xc2"), "x\xc2");
    EXPECT_EQ(trim_unicode("你好 "), "你好");
}

TEST(Text, AsciiCase) {
    // Only A to Z change; the bytes of É pass through untouched.
    EXPECT_EQ(ascii_lower("HeLLo-É"), "hello-É");
    EXPECT_TRUE(iequals_ascii("Content-Type", "content-type"));
    EXPECT_FALSE(iequals_ascii("a", "ab"));
    EXPECT_TRUE(istarts_with_ascii("HTTPS://x", "https://"));
    EXPECT_FALSE(istarts_with_ascii("http", "https"));
    EXPECT_EQ(trim_ascii("\t a \n"), "a");
}

TEST(Text, ReplaceAll) {
    EXPECT_EQ(replace_all("a › b › c", "›", "/"), "a / b / c");
    EXPECT_EQ(replace_all("aaa", "aa", "a"), "aa");       // left to right, no overlap
    EXPECT_EQ(replace_all("%X%", "%X%", "%X%%X%"), "%X%%X%");  // a replacement is not searched again
    // An empty pattern matches nothing, so the text comes back unchanged.
    EXPECT_EQ(replace_all("abc", "", "-"), "abc");
    EXPECT_EQ(replace_all("", "a", "b"), "");
}

TEST(Text, CollapseWhiteSpaceLeavesOneBlankBetweenWords) {
    // No-break and ideographic spaces count as white space here too, and the ends lose theirs
    // entirely.
    EXPECT_EQ(collapse_white_space("  Shop \n\t  &  more\u00a0\u00a0now \u3000"), "Shop & more now");
    EXPECT_EQ(collapse_white_space("咖啡  研磨机"), "咖啡 研磨机");
    EXPECT_EQ(collapse_white_space(" \t "), "");
}
