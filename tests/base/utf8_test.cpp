/*
 * Tests UTF-8 validation, repair and reading by code point, which must agree on how much of a
 * broken sequence one U+FFFD stands for.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

using tessaloom::is_valid_utf8;
using tessaloom::to_valid_utf8;

TEST(Utf8, ValidityAndReplacement) {
    struct Case {
        std::string in;
        bool valid;
        std::string out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string run(37, 'a');  // ASCII runs are skipped in blocks: these cross their edges
    // A cut but so far correct sequence such as E4 B8 gets one replacement. In ED A0 80 the A0
    // can't follow ED, so each of the three bytes is replaced by itself.
    const Case cases[] = {
        {"", true, ""},
        {"abc 中文 😀", true, "abc 中文 😀"},
        {"a\xFF" "b", false, "a" + fffd + "b"},
        {"\xC0\xAF", false, fffd + fffd},                  // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd},       // surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xE4\xB8", false, fffd},                          // truncated: one maximal subpart
        {"\xE4\xB8x", false, fffd + "x"},
        {run + "é" + run + "中" + run, true, run + "é" + run + "中" + run},
        {run + run + "\xFF" + run, false, run + run + fffd + run},
        {run.substr(0, 31) + "\xC3" + run, false, run.substr(0, 31) + fffd + run},
        {run + run + "\xE4\xB8", false, run + run + fffd},
    };
    for (const auto& c : cases) {
        // The message shows the repaired text because the input may not be printable.
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.out;
        EXPECT_EQ(to_valid_utf8(c.in), c.out);
    }
}

TEST(Utf8, CodePointsReadBackWhatAppendWrote) {
    const std::u32string points = {U'a', U'é', U'中', U'😀'};
    std::string text;
    for (char32_t c : points) tessaloom::append_utf8(text, c);
    EXPECT_EQ(text, "aé中😀");
    std::u32string read;
    // next_code_point moves i past what it read, so the loop has no step of its own.
    for (std::size_t i = 0; i < text.size();) read += tessaloom::next_code_point(text, i);
    EXPECT_EQ(read, points);

    // An ill-formed subpart reads as one U+FFFD, exactly where to_valid_utf8 puts one.
    const std::string bad = "\xE4\xB8x\xFF";
    read.clear();
    for (std::size_t i = 0; i < bad.size();) read += tessaloom::next_code_point(bad, i);
    EXPECT_EQ(read, (std::u32string{0xFFFD, U'x', 0xFFFD}));
}
