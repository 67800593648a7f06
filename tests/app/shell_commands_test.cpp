/*
 * Checks by tables how a message language is picked, how base64 is encoded and decoded, and which
 * links may be opened. The link table goes through open_url_target, which reports the link to
 * launch as a value. The direct calls of open_url use only refused or blank links, so the test
 * starts no other program.
 */
#include "app/shell_commands.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/localized.hpp"

using namespace tessaloom;

TEST(PickLocalized, LocaleTable) {
    // Only "en" and "en-US" select English, in any case. Other regions, an underscore, a trailing
    // blank and the empty string give Chinese.
    const std::pair<const char*, bool> cases[] = {
        {"en-US", true}, {"EN-US", true}, {"en", true}, {"En", true},        {"en-GB", false},
        {"en_US", false}, {"en-US ", false}, {"zh-CN", false}, {"fr-FR", false}, {"", false},
    };
    for (auto [locale, english] : cases)
        EXPECT_EQ(pick_localized(locale, "中文", "English"), english ? "English" : "中文") << '"' << locale << '"';
}

TEST(Base64, EncodeTableAndRoundTrip) {
    // Bytes are encoded, not characters: 中 is three bytes in UTF-8 and gives four output
    // characters. The last row needs its explicit length because of the zero byte inside.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"中", "5Lit"},
        {std::string("\xff\x00\xfe", 3), "/wD+"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(app::base64_encode_command(plain).value(), encoded);
        EXPECT_EQ(base64_decode(encoded), plain);
    }
    // Too little or too much padding, data after padding and a character outside the alphabet are
    // each rejected whole, with no partial result.
    for (const char* bad : {"YQ=", "Y===", "YQ==YQ==", "*QID"}) EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

TEST(OpenUrl, SchemeTable) {
    const std::string refused = "打开失败: 只能打开 http、https 或 mailto 链接";
    struct Case {
        const char* url;
        std::optional<std::string> launched;  // nullopt with ok: nothing started
        bool ok;
    };
    // Blanks around a link are trimmed, the ideographic space U+3000 included, and a link that is
    // then empty succeeds without a launch. The scheme is matched in any case but the link keeps
    // its spelling. A line break inside the link is refused even after a valid scheme.
    const Case cases[] = {
        {"", std::nullopt, true},
        {" \t\n\u3000", std::nullopt, true},
        {"https://example.com/a?b=1", "https://example.com/a?b=1", true},
        {"  http://example.com  ", "http://example.com", true},
        {"HTTPS://EXAMPLE.COM", "HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", "mailto:someone@example.com", true},
        {"javascript:alert(1)", std::nullopt, false},
        {"file:///etc/passwd", std::nullopt, false},
        {"/usr/bin/xterm", std::nullopt, false},
        {"example.com", std::nullopt, false},
        {"https://example.com/\nsecond", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto r = app::open_url_target(c.url, "zh-CN");
        // This stops the test on a mismatch, because below either the value or the error is read,
        // and only one of them exists.
        ASSERT_EQ(r.has_value(), c.ok) << c.url;
        if (c.ok) EXPECT_EQ(*r, c.launched) << c.url;
        else EXPECT_EQ(r.error(), refused) << c.url;
    }
    // Refused before anything is started, in the caller's language (English when none is sent).
    EXPECT_EQ(app::open_url("ftp://example.com", "zh-CN").error(), refused);
    const std::string english = "Open failed: only http, https and mailto links can be opened";
    EXPECT_EQ(app::open_url("www.example.com", "en-US").error(), english);
    EXPECT_EQ(app::open_url("www.example.com", std::nullopt).error(), english);
    EXPECT_TRUE(app::open_url("   ", std::nullopt).has_value());
}
