#include "seo/text_counts.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace seo = tessaloom::seo;

namespace {

std::string describe(const seo::TextCounts& c) {
    return "chars " + std::to_string(c.chars) + ", words " + std::to_string(c.words) + ", cjk " + std::to_string(c.cjk) +
           ", ends " + std::to_string(c.sentence_ends) + ", syllables " + std::to_string(c.syllables);
}

}  // namespace

TEST(TextCounts, KnownText) {
    // One vowel run in each word ("rhythm" has its y, "Queueing" one run of five); "2024", "pfft"
    // and "x" have none and count one syllable each.
    const auto c = seo::count_text("Strength rhythm 2024 pfft! Queueing aeiou? 中文。数据；x bitter");
    EXPECT_EQ(c.words, 8u);
    EXPECT_EQ(c.syllables, 7u + 2);
    EXPECT_EQ(c.cjk, 4u);
    EXPECT_EQ(c.sentence_ends, 4u);
    EXPECT_EQ(c.chars, 57u);
    EXPECT_EQ(c, seo::count_text_bytewise("Strength rhythm 2024 pfft! Queueing aeiou? 中文。数据；x bitter"));
}

TEST(TextCounts, BlockwiseCountsAgreeWithByteByByte) {
    // Pieces that cross 64-byte blocks at every offset: words and vowel runs split by a block's
    // end, CJK characters and punctuation, stray continuation bytes, a cut three-byte sequence.
    const std::string pieces[] = {"a",  "e", "Y",   "q",   "Z", "7", " ", ".", "!", "?", "\n", "中", "。",
                                  "；", "é", "\xC2\xA0", "\x80", "\xE4", "\xE4\xB8", "-", "queue", "rhythms"};
    std::mt19937 rng(2026);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = rng() % 300;
        while (text.size() < length) text += pieces[rng() % std::size(pieces)];
        EXPECT_EQ(seo::count_text(text), seo::count_text_bytewise(text))
            << describe(seo::count_text(text)) << " / " << describe(seo::count_text_bytewise(text));
        if (HasFailure()) break;
    }
    const std::string long_word(1000, 'b');  // a word over many blocks, its vowel in the last
    EXPECT_EQ(seo::count_text(long_word + "a"), seo::count_text_bytewise(long_word + "a"));
    EXPECT_EQ(seo::count_text(long_word), seo::count_text_bytewise(long_word));
    EXPECT_EQ(seo::count_text(std::string(128, 'a')), seo::count_text_bytewise(std::string(128, 'a')));
}
