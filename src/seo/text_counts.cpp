#include "seo/text_counts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaloom::seo {
namespace {

enum : std::uint8_t { kWord = 1, kVowel = 2, kTrail = 4, kEnd = 8, kLead3 = 16 };

constexpr std::array<std::uint8_t, 256> byte_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        std::uint8_t c = 0;
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) c |= kWord;
        for (char v : std::string_view("aeiouyAEIOUY"))
            if (b == static_cast<unsigned char>(v)) c |= kVowel;
        if ((b & 0xC0) == 0x80) c |= kTrail;
        if (b == '.' || b == '!' || b == '?') c |= kEnd;
        if ((b & 0xF0) == 0xE0) c |= kLead3;
        t[static_cast<std::size_t>(b)] = c;
    }
    return t;
}

#if defined(__SSE2__)
// One bit per byte of a 64-byte block for each class the counts read.
struct BlockMasks {
    std::uint64_t word = 0, vowel = 0, trail = 0, end = 0, lead3 = 0;
};

BlockMasks classify(const unsigned char* block) {
    BlockMasks m;
    for (int part = 0; part < 4; ++part) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i lower = _mm_or_si128(b, _mm_set1_epi8(0x20));
        // Signed compares: bytes from 0x80 up are negative and fall outside every ASCII range.
        const auto between = [](__m128i v, char low, char high) {
            return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                                 _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), v));
        };
        const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const __m128i word = _mm_or_si128(between(b, '0', '9'), between(lower, 'a', 'z'));
        const __m128i vowel = _mm_or_si128(_mm_or_si128(_mm_or_si128(is(lower, 'a'), is(lower, 'e')),
                                                        _mm_or_si128(is(lower, 'i'), is(lower, 'o'))),
                                           _mm_or_si128(is(lower, 'u'), is(lower, 'y')));
        const __m128i trail = _mm_cmpeq_epi8(_mm_and_si128(b, _mm_set1_epi8(static_cast<char>(0xC0))),
                                             _mm_set1_epi8(static_cast<char>(0x80)));
        const __m128i end = _mm_or_si128(_mm_or_si128(is(b, '.'), is(b, '!')), is(b, '?'));
        const __m128i lead3 = _mm_cmpeq_epi8(_mm_and_si128(b, _mm_set1_epi8(static_cast<char>(0xF0))),
                                             _mm_set1_epi8(static_cast<char>(0xE0)));
        const int shift = 16 * part;
        const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))); };
        m.word |= bits(word) << shift;
        m.vowel |= bits(vowel) << shift;
        m.trail |= bits(trail) << shift;
        m.end |= bits(end) << shift;
        m.lead3 |= bits(lead3) << shift;
    }
    return m;
}
#endif

// The CJK character and the sentence end a three-byte sequence at `i` may be.
void count_three_byte(const unsigned char* p, std::size_t i, std::size_t n, TextCounts& t) {
    if (i + 2 >= n) return;
    const char32_t cp = (char32_t(p[i] & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) | char32_t(p[i + 2] & 0x3F);
    t.cjk += cp >= 0x4E00 && cp <= 0x9FFF;
    t.sentence_ends += cp == 0xFF1B || cp == 0x3002;
}

}  // namespace

TextCounts count_text_bytewise(std::string_view x) {
    static constexpr auto kClass = byte_classes();
    TextCounts t;
    bool in_word = false;
    bool in_vowels = false;
    std::size_t runs = 0;  // vowel runs of the current word
    const auto* p = reinterpret_cast<const unsigned char*>(x.data());
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = kClass[p[i]];
        t.chars += (c & kTrail) == 0;
        if (c & kWord) {
            if (!in_word) {
                ++t.words;
                in_word = true;
                runs = 0;
                in_vowels = false;
            }
            const bool vowel = (c & kVowel) != 0;
            runs += vowel && !in_vowels;
            in_vowels = vowel;
            continue;
        }
        if (in_word) {
            t.syllables += runs == 0 ? 1 : runs;
            in_word = false;
        }
        if (c & kEnd) {
            ++t.sentence_ends;
        } else if (c & kLead3) {
            count_three_byte(p, i, n, t);
        }
    }
    if (in_word) t.syllables += runs == 0 ? 1 : runs;
    return t;
}

#if defined(__SSE2__)
// The counts are population counts of the block masks, five per 64 bytes; the baseline x86-64
// target has no POPCNT instruction and calls a library routine for each, so count_text also comes
// in a POPCNT variant, chosen once when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define QV_POPCNT_CLONES
#endif

// Per block: words start where a word byte follows none, vowel runs likewise, and a word holds a
// vowel when adding its vowel bits to its run of word bits carries past the run's end (a carry
// that goes on into the next block). A word's syllables are its vowel runs, or one without any.
QV_POPCNT_CLONES TextCounts count_text(std::string_view x) {
    TextCounts t;
    const auto* p = reinterpret_cast<const unsigned char*>(x.data());
    const std::size_t n = x.size();
    std::size_t vowel_runs = 0, voiced_words = 0;
    std::uint64_t previous_word = 0, previous_vowel = 0, carry = 0;
    for (std::size_t at = 0; at < n; at += 64) {
        const std::size_t size = std::min<std::size_t>(64, n - at);
        BlockMasks m;
        if (size == 64) {
            m = classify(p + at);
        } else {
            unsigned char tail[64] = {};  // zero bytes are in no class but count as characters
            std::memcpy(tail, p + at, size);
            m = classify(tail);
        }
        const std::uint64_t valid = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
        t.chars += static_cast<std::size_t>(__builtin_popcountll(valid & ~m.trail));
        t.words += static_cast<std::size_t>(__builtin_popcountll(m.word & ~((m.word << 1) | previous_word)));
        vowel_runs += static_cast<std::size_t>(__builtin_popcountll(m.vowel & ~((m.vowel << 1) | previous_vowel)));
        std::uint64_t sum = 0;
        const bool over_once = __builtin_add_overflow(m.word, m.vowel, &sum);
        const bool over_twice = __builtin_add_overflow(sum, carry, &sum);
        voiced_words += static_cast<std::size_t>(__builtin_popcountll(sum & ~m.word));
        carry = (over_once || over_twice) ? 1 : 0;
        t.sentence_ends += static_cast<std::size_t>(__builtin_popcountll(m.end));
        for (std::uint64_t lead = m.lead3; lead != 0; lead &= lead - 1)
            count_three_byte(p, at + static_cast<std::size_t>(__builtin_ctzll(lead)), n, t);
        previous_word = m.word >> 63;
        previous_vowel = m.vowel >> 63;
    }
    voiced_words += carry;  // a last word that holds a vowel and runs to the end
    t.syllables = vowel_runs + (t.words - voiced_words);
    return t;
}
#else
TextCounts count_text(std::string_view x) { return count_text_bytewise(x); }
#endif

}  // namespace tessaloom::seo
