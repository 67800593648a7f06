// Reading page bytes as text: encoding labels, the Content-Type charset, byte-order marks and
// invalid bytes.
#include <gtest/gtest.h>

#include <string>

#include "net/charset.hpp"

namespace tessaloom::net {
namespace {

// The replacement character U+FFFD in UTF-8, expected wherever bytes cannot be decoded.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Charset, DecodesBodiesByContentTypeAndByteOrderMark) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* content_type;
        std::string text;
    };
    const std::string run(21, 'a');  // ASCII is copied in runs: these cross the blocks it is scanned in
    // In the invalid UTF-8 case a sequence cut short, such as E4 B8, yields one replacement, but
    // ED A0 80 yields three, because A0 may not follow ED and each byte then fails alone. In the
    // Shift_JIS case the bad pair 82 41 yields one replacement and keeps the A. Literals such as
    // "\xFF" "b" are split so that the letter is not read as a hex digit.
    const Case cases[] = {
        {"GBK by header", "<p>\xD6\xD0\xCE\xC4</p>", "text/html; charset=GBK", "<p>中文</p>"},
        {"gb2312 is read as GBK", "\xD6\xD0\xCE\xC4", "text/html;charset=\"gb2312\"", "中文"},
        {"the same bytes without a charset", "\xD6\xD0\xCE\xC4", "text/html", kFffd + kFffd + kFffd + kFffd},
        {"iso-8859-1 is windows-1252", "caf\xE9 \x80 \x93x\x94", "text/html; charset=ISO-8859-1", "café € “x”"},
        {"windows-1252 between long ASCII runs", run + "\xE9" + run + run + "\x80" + run + "\x93",
         "text/html; charset=windows-1252", run + "é" + run + run + "€" + run + "“"},
        {"UTF-8 BOM over the header", "\xEF\xBB\xBF中文", "text/html; charset=windows-1252", "中文"},
        {"UTF-16LE BOM over the header", std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "text/html; charset=GBK", "中文"},
        {"UTF-16BE BOM without header", std::string("\xFE\xFF\x4E\x2D\x00!", 6), "", "中!"},
        {"invalid UTF-8", "a\xFF" "b\xE4\xB8" "c\xED\xA0\x80" "d\xF0\x9F\x98", "text/plain; charset=utf-8",
         "a" + kFffd + "b" + kFffd + "c" + kFffd + kFffd + kFffd + "d" + kFffd},
        {"no charset at all", "plain ✓", "", "plain ✓"},
        {"unknown charset", "\xE4\xB8\xAD", "text/html; charset=klingon", "中"},
        {"replacement label", "anything", "text/html; charset=iso-2022-kr", kFffd},
        {"Shift_JIS", "\x93\xFA\x96\x7B\x82" "A", "text/html; charset=Shift_JIS", "日本" + kFffd + "A"},
        {"Big5", "\xA4\xA4\xA4\xE5", "text/html; charset=big5", "中文"},
        {"EUC-KR", "\xC7\xD1\xB1\xB9", "text/html; charset=euc-kr", "한국"},
        {"EUC-JP", "\xC6\xFC\xCB\xDC", "text/html; charset=EUC-JP", "日本"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "text/html; charset=koi8-r", "Привет"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text);
        // Both entry points have to give the same text for the same bytes and header.
        EXPECT_EQ(decode_body_owned(c.bytes, c.content_type), c.text);
    }
}

TEST(Charset, KnowsTheLabelsBrowsersKnow) {
    // Case and surrounding blanks are ignored in a label, and several labels lead to one encoding
    // name.
    const std::pair<const char*, const char*> known[] = {
        {"latin1", "windows-1252"}, {"ISO-8859-1", "windows-1252"}, {"us-ascii", "windows-1252"},
        {" utf8\t", "UTF-8"},       {"GB2312", "GBK"},               {"x-gbk", "GBK"},
        {"gb18030", "gb18030"},     {"ms932", "Shift_JIS"},          {"ks_c_5601-1987", "EUC-KR"},
        {"utf-16", "UTF-16LE"},     {"iso-8859-9", "windows-1254"},  {"tis-620", "windows-874"},
        {"hz-gb-2312", "replacement"},
    };
    for (const auto& [label, name] : known) {
        SCOPED_TRACE(label);
        EXPECT_EQ(encoding_for_label(label), name);
    }
    // Blanks inside a label are not ignored, and neither is a trailing semicolon.
    for (const char* unknown : {"", "utf-7", "latin-1", "gb 2312", "x-unknown", "utf-8;"}) {
        EXPECT_EQ(encoding_for_label(unknown), std::nullopt) << unknown;
    }
}

TEST(Charset, DecodesSingleBytesAndUtf16) {
    EXPECT_EQ(decode_to_utf8("\x81\x8D", "windows-1252"), "\xC2\x81\xC2\x8D");  // C1 passes through
    EXPECT_EQ(decode_to_utf8("\xA1", "ISO-8859-3"), "Ħ");
    EXPECT_EQ(decode_to_utf8("\xA5", "ISO-8859-3"), kFffd);  // unused in that code page
    EXPECT_EQ(decode_to_utf8("\xAA\xBA", "iso-8859-16"), "Șș");
    // The upper half maps to private-use characters: byte 80 becomes U+F780 and FF becomes U+F7FF.
    EXPECT_EQ(decode_to_utf8("\x80\xFF", "x-user-defined"), "\xEF\x9E\x80\xEF\x9F\xBF");
    // The little-endian units D83D and DE00 form a surrogate pair: 10000 + 3D * 400 + 200 = 1F600
    // in hex.
    EXPECT_EQ(decode_to_utf8(std::string("\x3D\xD8\x00\xDE", 4), "UTF-16LE"), "😀");
    // DE00 is a low surrogate without its partner, and the fifth byte is half a unit, so each
    // gives one replacement around the A.
    EXPECT_EQ(decode_to_utf8(std::string("\x00\xDE\x41\x00\x42", 5), "UTF-16LE"), kFffd + "A" + kFffd);
    // A byte-order mark is only dropped by decode_body.
    EXPECT_EQ(decode_to_utf8("\xEF\xBB\xBFx", "UTF-8"), "\xEF\xBB\xBFx");
    // An unknown encoding name falls back to UTF-8.
    EXPECT_EQ(decode_to_utf8("\xE4\xB8\xAD", "no-such-encoding"), "中");
}

TEST(Charset, ReadsTheCharsetParameter) {
    // The first charset parameter wins, text inside another parameter's quotes does not count, and
    // a backslash in a quoted value is removed. A parameter without an equals sign gives no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"text/html; charset=utf-8", "utf-8"},
        {"text/html;CHARSET = \"GBK\" ; x=1", "GBK"},
        {"text/html; name=\"a;charset=b\"; charset=big5", "big5"},
        {"text/html; charset=\"a\\\"b\"", "a\"b"},
        {"text/html; format=flowed; charset=koi8-r; charset=utf-8", "koi8-r"},
        {"text/html", std::nullopt},
        {"text/html; charset", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [ct, charset] : cases) {
        EXPECT_EQ(content_type_charset(ct), charset) << ct;
    }
}

}  // namespace
}  // namespace tessaloom::net
