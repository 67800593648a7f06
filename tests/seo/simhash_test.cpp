/*
 * Checks the 64-bit fingerprint by which pages are compared, step by step: the hash, the cutting
 * of text into tokens, the fingerprint of a text, and that of a parsed page. Several expected
 * values are fixed numbers, so any change to the tokens, the hash or the way they are combined
 * shows up as a failure. Fingerprints kept from earlier runs could then no longer be compared with
 * new ones.
 */
#include "seo/simhash.hpp"

#include "html/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seo = tessaloom::seo;

namespace {

// Gives n different tokens, "w0", "w1" and so on, each long enough to be kept.
std::string numbered_words(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "w" + std::to_string(i) + " ";
    return text;
}

}  // namespace

TEST(Fingerprint, Fnv1a64KnownValues) {
    EXPECT_EQ(seo::fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(seo::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(seo::fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

TEST(Fingerprint, Tokens) {
    using Tokens = std::vector<std::string>;
    const struct {
        std::string text;
        Tokens tokens;
    } cases[] = {
        {"Don't panic: 2 x 42 数据", {"don", "panic", "42", "数", "据"}},
        {"a b c 1 2", {}},
        {"e-mail", {"mail"}},
        {"café", {"caf"}},
        {"C3PO_bot ABC123def", {"c3po", "bot", "abc123def"}},
        {"三个字", {"三", "个", "字"}},
        {"x中y", {"中"}},                               // single letters around an ideograph
        {"数ab据cd", {"数", "ab", "据", "cd"}},          // tokens with no separator between them
        {"안녕 カナ ひら Привет мир", {"안", "녕", "カ", "ナ", "ひ", "ら"}},  // Cyrillic only separates
        {"ab\xFF" "cd", {"ab", "cd"}},                  // an invalid byte separates like any other
        {"", {}},
    };
    // Runs of ASCII letters and digits are lower-cased and kept from two characters on, so "Don't"
    // gives "don" and loses the "t". Each ideograph, kana or Hangul syllable is a token by itself.
    // Everything else separates, which is why "café" ends at "caf".
    for (const auto& c : cases) EXPECT_EQ(seo::fingerprint_tokens(c.text), c.tokens) << c.text;
}

TEST(Fingerprint, ThirtyTokensAreTheThreshold) {
    const auto below = seo::fingerprint_of_text(numbered_words(29));
    // Too short a text gets 0 in place of a fingerprint, but its tokens are still counted.
    EXPECT_EQ(below.simhash, 0u);
    EXPECT_EQ(below.tokens, 29u);

    // 30 tokens give 28 shingles; reference value from an independent implementation.
    const auto at = seo::fingerprint_of_text(numbered_words(30));
    EXPECT_EQ(at.simhash, 0x7c227ff8f7ab50aaULL);
    EXPECT_EQ(at.tokens, 30u);

    // 31 shingles.
    EXPECT_EQ(seo::fingerprint_of_text(numbered_words(33)).simhash, 0x7ca27ff8ffa940aaULL);
}

TEST(Fingerprint, MixedScripts) {
    const std::string text =
        "Das Web-Crawling 的 数据 分析 ist schnell, café naïve Привет мир 안녕하세요 カタカナ ひらがな "
        "SEO tools 2024 Q3 report x y z alpha BETA gamma";
    const auto fp = seo::fingerprint_of_text(text);
    // "naïve" gives two tokens, "na" and "ve", and the Korean and Japanese words 13; "x", "y", "z"
    // and the Russian words give none.
    EXPECT_EQ(fp.tokens, 34u);
    EXPECT_EQ(fp.simhash, 0xac6bf33ab469c653ULL);
    // Case, punctuation and the single letters change nothing.
    std::string variant = text;
    // Only ASCII letters change: the bytes of the other characters are all above that range in
    // UTF-8.
    for (char& c : variant)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(seo::fingerprint_of_text(variant + " !! q").simhash, fp.simhash);
}

TEST(Fingerprint, OfAParsedPageReadsOnlyVisibleBodyText) {
    using tessaloom::html::Document;
    const std::string words = numbered_words(30);
    const auto page = seo::compute_simhash(Document::parse("<title>ignored words here</title><p>" + words + "</p>"));
    EXPECT_EQ(page.simhash, 0x7c227ff8f7ab50aaULL);
    EXPECT_EQ(page.tokens, 30u);

    // Each hidden part holds 30 words, enough for a fingerprint of its own, so a leak from any one
    // of them would show.
    const auto hidden = seo::compute_simhash(Document::parse(
        "<body><script>" + words + "</script><svg><title>" + words + "</title></svg><template>" + words +
        "</template><noscript>" + words + "</noscript></body>"));
    EXPECT_EQ(hidden.simhash, 0u);
    EXPECT_EQ(hidden.tokens, 0u);
    EXPECT_EQ(seo::compute_simhash(Document::parse("<frameset></frameset>")).tokens, 0u);
}

TEST(Fingerprint, LongTextKeepsItsValue) {
    // Thousands of shingles, so every bit's count runs far past what a small counter holds.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "w" + std::to_string((i * 7919) % 613) + (i % 11 == 0 ? "。数据 " : " ");
    const auto fp = seo::fingerprint_of_text(text);
    // 5,000 words, plus two ideographs for each of the 455 values of i divisible by 11: 5,000 +
    // 910.
    EXPECT_EQ(fp.tokens, 5910u);
    EXPECT_EQ(fp.simhash, 0x970ed585962f2583ULL);
}
