/*
 * Compares append_json_string with dump_json, which serves as the reference, so the two writers
 * must agree byte for byte on plain, escaped and ill-formed text. The output starts with some text
 * in two of the tests to show that the function appends rather than overwrites.
 */
#include "base/json_write.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace {

using namespace tessaloom;
using namespace std::string_view_literals;

TEST(AppendJsonString, WritesWhatDumpJsonWrites) {
    const std::string cases[] = {
        "",
        "plain ascii text that is longer than one word of eight bytes",
        "\"quoted\" and back\\slash",
        std::string("controls \b\f\n\r\t \x01\x1f and \x7f" " del"sv),
        std::string("nul \0 inside"sv),
        "中文的描述 with mixed 文字 and \"quotes\"",
        "ends with an escape at the last byte\n",
        "1234567\"",                 // escape in the last byte of a word
        "12345678\\",                // escape just after a word
        "[{\"name\":\"Title\",\"examples\":[]}]",
        "emoji 😀 and accents é",
    };
    for (const auto& s : cases) {
        std::string out = "prefix,";
        EXPECT_TRUE(append_json_string(out, s)) << s;
        EXPECT_EQ(out, "prefix," + dump_json(json(s))) << s;
    }
}

TEST(AppendJsonString, EscapesAtEveryPositionOfALongText) {
    for (const char special : {'"', '\\', '\n', '\x1f', '\x7f'}) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string s(40, 'a');
            s[at] = special;
            // A second special character lands elsewhere, for example at 7 when the first is at 1,
            // so escapes occur at varying distances. The two positions coincide only for 0 and 20.
            s[(at * 7) % 40] = special;
            std::string out;
            append_json_string(out, s);
            EXPECT_EQ(out, dump_json(json(s))) << at;
        }
    }
}

TEST(AppendJsonString, ReplacesIllFormedTextLikeDumpJson) {
    const std::string cases[] = {"bad \xff byte", "cut \xe4\xb8", "\xed\xa0\x80 surrogate", "overlong \xc0\xaf"};
    for (const auto& s : cases) {
        std::string out = "[";
        // False reports that the text was ill-formed, yet the string is still written in full with
        // replacements.
        EXPECT_FALSE(append_json_string(out, s));
        EXPECT_EQ(out, "[" + dump_json(json(s)));
    }
}

}  // namespace
