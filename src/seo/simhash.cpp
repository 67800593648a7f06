#include "seo/simhash.hpp"

#include <algorithm>
#include <array>
#include <memory>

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

enum : std::uint8_t { kLetter = 1, kUpper = 2 };  // kUpper << 4 is ASCII's lower-case bit

constexpr std::array<std::uint8_t, 256> byte_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) t[static_cast<std::size_t>(b)] = kLetter;
        if (b >= 'A' && b <= 'Z') t[static_cast<std::size_t>(b)] = kLetter | kUpper;
    }
    return t;
}

constexpr auto kClass = byte_classes();

// The tokens of a text joined by single spaces, with where each one starts. Tokens never hold a
// space, so a run of tokens is one slice of `joined`: a shingle is hashed without being built.
// Each thread keeps one, so the room for a page's tokens is not allocated (and, past 1 MB, mapped
// and faulted in) page after page; room beyond a typical page's goes back after use.
struct TokenText {
    std::unique_ptr<char[]> room;
    std::size_t room_size = 0;
    std::string_view joined;
    std::vector<std::size_t> starts;
    std::size_t words = 0;  // ASCII runs of any length and CJK characters

    std::size_t size() const { return starts.size(); }
    std::size_t end_of(std::size_t i) const { return i + 1 < starts.size() ? starts[i + 1] - 1 : joined.size(); }
    std::string_view run(std::size_t first, std::size_t last) const {
        return joined.substr(starts[first], end_of(last) - starts[first]);
    }
};

constexpr std::size_t kKeptRoom = 256 * 1024;

// The calling thread's TokenText for one tokenization, trimmed back to a typical page's size when
// it is handed back.
class ScratchTokens {
public:
    ScratchTokens() : t_(mine()) {}
    ~ScratchTokens() {
        if (t_.room_size > kKeptRoom) {
            t_.room.reset();
            t_.room_size = 0;
        }
        if (t_.starts.capacity() > kKeptRoom / sizeof(std::size_t)) std::vector<std::size_t>().swap(t_.starts);
        t_.joined = {};
    }
    ScratchTokens(const ScratchTokens&) = delete;
    ScratchTokens& operator=(const ScratchTokens&) = delete;
    TokenText& operator*() { return t_; }
    TokenText* operator->() { return &t_; }

private:
    static TokenText& mine() {
        thread_local TokenText t;
        return t;
    }
    TokenText& t_;
};

#if defined(__SSE2__)
// The 16 bytes at p with ASCII capitals lower-cased, written to dst; how many of them, from the
// first, are letters or digits.
inline unsigned letter_run_16(const unsigned char* p, char* dst) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes from 0x80 up are negative and fall outside both ranges.
    const auto between = [](__m128i v, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(high + 1)), v));
    };
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i alpha = between(_mm_or_si128(b, case_bit), 'a', 'z');
    const __m128i letter = _mm_or_si128(alpha, between(b, '0', '9'));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(b, _mm_and_si128(alpha, case_bit)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(letter));
    return static_cast<unsigned>(__builtin_ctz(~mask));  // at most 16: ~mask has bit 16 set
}
#endif

// Slack after the room's last byte: letter runs are written 16 bytes at a time.
constexpr std::size_t kRoomSlack = 16;

void tokenize(std::string_view text, TokenText& out) {
    // Written through a pointer into room made once: each token (at least two bytes of the text)
    // adds at most one space to the bytes it came from.
    const std::size_t need = text.size() + text.size() / 2 + 1 + kRoomSlack;
    if (out.room_size < need) {
        out.room.reset();  // the old room goes before the new one is taken
        out.room = std::make_unique_for_overwrite<char[]>(need);
        out.room_size = need;
    }
    out.starts.clear();
    out.starts.reserve(text.size() / 6);
    out.words = 0;
    char* const first = out.room.get();
    char* dst = first;
    const auto begin_token = [&] {
        if (dst != first) *dst++ = ' ';
        out.starts.push_back(static_cast<std::size_t>(dst - first));
    };
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        std::uint8_t c = kClass[p[i]];
        if (c & kLetter) {
            // Copied while it is scanned; a single character is no token and is taken back.
            char* const before = dst;
            if (dst != first) *dst++ = ' ';
            char* const token = dst;
            bool ended = false;
#if defined(__SSE2__)
            while (i + 16 <= n) {
                const unsigned run = letter_run_16(p + i, dst);
                dst += run;
                i += run;
                if (run < 16) {
                    ended = true;
                    break;
                }
            }
#endif
            for (; !ended && i < n && ((c = kClass[p[i]]) & kLetter); ++i)
                *dst++ = static_cast<char>(p[i] | ((c & kUpper) << 4));
            ++out.words;
            if (dst - token >= 2)
                out.starts.push_back(static_cast<std::size_t>(token - first));
            else
                dst = before;
            continue;
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        if (is_cjk_token(next_code_point(text, i))) {
            ++out.words;
            begin_token();
            for (std::size_t k = at; k < i; ++k) *dst++ = static_cast<char>(p[k]);
        }
    }
    out.joined = std::string_view(first, static_cast<std::size_t>(dst - first));
}

constexpr std::uint64_t fnv_step(std::uint64_t h, unsigned char b) { return (h ^ b) * kFnvPrime; }

// FNV-1a of four slices at once. Each hash is a chain of dependent multiplications; four
// independent chains keep the multiplier busy where one leaves it waiting for the last result.
std::array<std::uint64_t, 4> fnv1a_64_four(const std::array<std::string_view, 4>& s) {
    std::array<std::uint64_t, 4> h{kFnvOffset, kFnvOffset, kFnvOffset, kFnvOffset};
    const std::size_t common = std::min(std::min(s[0].size(), s[1].size()), std::min(s[2].size(), s[3].size()));
    const auto* a = reinterpret_cast<const unsigned char*>(s[0].data());
    const auto* b = reinterpret_cast<const unsigned char*>(s[1].data());
    const auto* c = reinterpret_cast<const unsigned char*>(s[2].data());
    const auto* d = reinterpret_cast<const unsigned char*>(s[3].data());
    for (std::size_t k = 0; k < common; ++k) {
        h[0] = fnv_step(h[0], a[k]);
        h[1] = fnv_step(h[1], b[k]);
        h[2] = fnv_step(h[2], c[k]);
        h[3] = fnv_step(h[3], d[k]);
    }
    for (int lane = 0; lane < 4; ++lane)
        for (std::size_t k = common; k < s[lane].size(); ++k)
            h[lane] = fnv_step(h[lane], static_cast<unsigned char>(s[lane][k]));
    return h;
}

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
    ScratchTokens scratch;
    tokenize(text, *scratch);
    const TokenText& tokens = *scratch;
    std::vector<std::string> out;
    out.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) out.emplace_back(tokens.run(i, i));
    return out;
}

Fingerprint fingerprint_of_text(std::string_view visible_text) {
    ScratchTokens scratch;
    tokenize(visible_text, *scratch);
    const TokenText& tokens = *scratch;
    const std::size_t n = tokens.size();
    if (n < kMinFingerprintTokens) return {0, n, tokens.words};

    BitCounts counts;
    const std::size_t shingles = n - 2;
    std::size_t i = 0;
    for (; i + 4 <= shingles; i += 4) {
        for (std::uint64_t h : fnv1a_64_four({tokens.run(i, i + 2), tokens.run(i + 1, i + 3), tokens.run(i + 2, i + 4),
                                              tokens.run(i + 3, i + 5)}))
            counts.add(h);
    }
    for (; i < shingles; ++i) counts.add(fnv1a_64(tokens.run(i, i + 2)));
    const std::uint64_t simhash = counts.majority(n - 2);
    return {simhash == 0 ? 1 : simhash, n, tokens.words};
}

Fingerprint compute_simhash(const html::Document& document) {
    return fingerprint_of_text(visible_body_text(document));
}

}  // namespace tessaloom::seo
