/*
 * Holds the strict base64 decoder to two tables, one pairing each text with the bytes it must
 * give, the other pairing each malformed text with the exact message, whose offsets count from
 * zero.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(Base64Strict, AcceptsOnlyCanonicalPaddedText) {
    const std::pair<const char*, std::string> good[] = {
        {"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"5Lit", "中"}, {"/wD+", std::string("\xff\x00\xfe", 3)},
    };
    for (const auto& [text, bytes] : good) EXPECT_EQ(base64_decode_strict(text).value(), bytes) << text;

    // Two symbols in the last group carry 12 bits for one byte, so four bits are unused. In "YR=="
    // the R is 17, or 010001, and its low four bits are not zero.
    const std::pair<const char*, const char*> bad[] = {
        {"YQ", "invalid padding: 0 \"=\" where 2 are required"},
        {"YQ=", "invalid padding: 1 \"=\" where 2 are required"},
        {"YWJj=", "invalid padding: 1 \"=\" where 0 are required"},
        {"YWJjZ", "invalid length: one symbol left over after the last group"},
        {"Y===", "invalid byte 0x3D at offset 1"},
        {"YQ==YQ==", "invalid byte 0x3D at offset 2"},
        {"YW Jj", "invalid byte 0x20 at offset 2"},
        {"YWJj\n", "invalid byte 0x0A at offset 4"},
        {"YW-_", "invalid byte 0x2D at offset 2"},
        {"YR==", "invalid last symbol at offset 1: its unused bits are not zero"},
        {"YWJ=x", "invalid byte 0x3D at offset 3"},
    };
    for (auto [text, error] : bad) {
        auto r = base64_decode_strict(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error(), error) << text;
    }
}
