#include "seo/simhash.hpp"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.hpp"
#include "seo/visible_text.hpp"

namespace tessaloom::seo {
namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

bool is_cjk_token(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

// ASCII letters and digits: the bytes of the tokens that are not CJK characters.
constexpr std::array<bool, 256> letter_table() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<std::size_t>(b)] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    return t;
}

constexpr auto kIsLetter = letter_table();

// Or-ed into every byte of a letter run to lower-case it: digits already have the bit.
constexpr unsigned char kFoldCase = 0x20;

#if defined(__SSE2__)
// Of the 16 bytes at p: the ASCII letters and digits, and those and the bytes from 0x80 up (which
// may begin a CJK character), one bit each.
struct Masks16 {
    unsigned letters;
    unsigned wanted;
};

inline Masks16 masks_16(const unsigned char* p) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes from 0x80 up are negative and fall outside both ranges.
    const auto between = [](__m128i v, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), v));
    };
    const __m128i alpha = between(_mm_or_si128(b, _mm_set1_epi8(kFoldCase)), 'a', 'z');
    const __m128i letter = _mm_or_si128(alpha, between(b, '0', '9'));
    const auto letters = static_cast<unsigned>(_mm_movemask_epi8(letter));
    return {letters, letters | static_cast<unsigned>(_mm_movemask_epi8(b))};
}
#endif

// Calls on_token(bytes, length, fold) for each token of the text in order, straight from the
// text: a letter run's bytes are lower-cased by or-ing `fold` into each, a CJK character's are
// taken as they are (fold 0). Answers the number of words.
template <class OnToken>
std::size_t for_each_token(std::string_view text, OnToken&& on_token) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t words = 0;
    for (std::size_t i = 0; i < n;) {
        if (kIsLetter[p[i]]) {
            const std::size_t first = i;
            std::size_t resume = 0;  // past the run: where the next letter or non-ASCII byte may be
#if defined(__SSE2__)
            // The block that shows where the run ends also shows where the next one may begin, so
            // the ASCII between two words is stepped over without a look at each byte.
            while (i + 16 <= n) {
                const Masks16 m = masks_16(p + i);
                const auto run = static_cast<unsigned>(__builtin_ctz(~m.letters));  // at most 16
                if (run < 16) {
                    const unsigned next = m.wanted & (~0u << run);
                    resume = i + (next != 0 ? static_cast<unsigned>(__builtin_ctz(next)) : 16u);
                    i += run;
                    break;
                }
                i += 16;
            }
#endif
            if (resume == 0) {
                while (i < n && kIsLetter[p[i]]) ++i;
                resume = i;
            }
            ++words;
            if (i - first >= 2) on_token(p + first, i - first, kFoldCase);  // a single character is no token
            i = resume;
            continue;
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        if (is_cjk_token(next_code_point(text, i))) {
            ++words;
            on_token(p + at, i - at, static_cast<unsigned char>(0));
        }
    }
    return words;
}

constexpr std::uint64_t fnv_step(std::uint64_t h, unsigned char b) { return (h ^ b) * kFnvPrime; }

// Byte v spread over the eight bytes of a word: bit j of v becomes byte j.
constexpr std::array<std::uint64_t, 256> spread_table() {
    std::array<std::uint64_t, 256> t{};
    for (std::uint64_t v = 0; v < 256; ++v)
        for (int j = 0; j < 8; ++j) t[v] |= ((v >> j) & 1) << (8 * j);
    return t;
}

constexpr auto kSpread = spread_table();

// Per bit of the shingle hashes, how many have it set. Each hash byte is spread over the eight
// byte-wide counters of one word by a table, so adding a hash is eight additions instead of 64;
// the byte counters are emptied into wide counts before any of them can overflow.
class BitCounts {
public:
    void add(std::uint64_t h) {
        for (int b = 0; b < 8; ++b) lanes_[b] += kSpread[(h >> (8 * b)) & 0xFF];
        if (++pending_ == 255) drain();
    }

    /// The bits set in more than half of `total` hashes.
    std::uint64_t majority(std::size_t total) {
        drain();
        std::uint64_t bits = 0;
        for (int k = 0; k < 64; ++k)
            if (2 * ones_[k] > total) bits |= std::uint64_t{1} << k;
        return bits;
    }

private:
    void drain() {
        for (int b = 0; b < 8; ++b)
            for (int j = 0; j < 8; ++j) ones_[8 * b + j] += (lanes_[b] >> (8 * j)) & 0xFF;
        lanes_ = {};
        pending_ = 0;
    }

    std::array<std::uint64_t, 8> lanes_{};
    std::array<std::size_t, 64> ones_{};
    unsigned pending_ = 0;
};

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t h = kFnvOffset;
    for (unsigned char b : bytes) h = fnv_step(h, b);
    return h;
}

std::vector<std::string> fingerprint_tokens(std::string_view text) {
    std::vector<std::string> out;
    for_each_token(text, [&](const unsigned char* p, std::size_t n, unsigned char fold) {
        std::string& token = out.emplace_back(reinterpret_cast<const char*>(p), n);
        for (char& c : token) c = static_cast<char>(static_cast<unsigned char>(c) | fold);
    });
    return out;
}

Fingerprint fingerprint_of_text(std::string_view visible_text) {
    // One pass over the text, nothing copied. A shingle is three tokens joined by single spaces;
    // while a token's bytes go by, three hashes take them: that of the shingle the token ends
    // (begun two tokens back), that of the one it is the middle of, and that of the one it
    // begins. The three are independent chains of multiplications, which the processor runs side
    // by side.
    BitCounts counts;
    std::uint64_t ending = kFnvOffset;  // begun two tokens back (meaningless before the third token)
    std::uint64_t middle = kFnvOffset;  // begun one token back
    std::size_t tokens = 0;
    const std::size_t words =
        for_each_token(visible_text, [&](const unsigned char* p, std::size_t n, unsigned char fold) {
            std::uint64_t a = ending;
            std::uint64_t b = middle;
            std::uint64_t c = kFnvOffset;
            for (std::size_t k = 0; k < n; ++k) {
                const unsigned char x = p[k] | fold;
                a = fnv_step(a, x);
                b = fnv_step(b, x);
                c = fnv_step(c, x);
            }
            if (++tokens >= 3) counts.add(a);
            ending = fnv_step(b, ' ');
            middle = fnv_step(c, ' ');
        });
    if (tokens < kMinFingerprintTokens) return {0, tokens, words};
    const std::uint64_t simhash = counts.majority(tokens - 2);
    return {simhash == 0 ? 1 : simhash, tokens, words};
}

Fingerprint compute_simhash(const html::Document& document) {
    return fingerprint_of_text(visible_body_text(document));
}

}  // namespace tessaloom::seo
