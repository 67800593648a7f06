#include "seo/simhash.hpp"

#include <array>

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

enum : std::uint8_t { kLetter = 1, kUpper = 2 };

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
struct TokenText {
    std::string joined;
    std::vector<std::size_t> starts;
    std::size_t words = 0;  // ASCII runs of any length and CJK characters

    std::size_t size() const { return starts.size(); }
    std::size_t end_of(std::size_t i) const { return i + 1 < starts.size() ? starts[i + 1] - 1 : joined.size(); }
    std::string_view run(std::size_t first, std::size_t last) const {
        return std::string_view(joined).substr(starts[first], end_of(last) - starts[first]);
    }
    void begin_token() {
        if (!joined.empty()) joined += ' ';
        starts.push_back(joined.size());
    }
};

TokenText tokenize(std::string_view text) {
    TokenText out;
    out.joined.reserve(text.size());
    out.starts.reserve(text.size() / 6);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (kClass[p[i]] & kLetter) {
            std::size_t end = i + 1;
            while (end < n && (kClass[p[end]] & kLetter)) ++end;
            ++out.words;
            if (end - i >= 2) {  // a single character is no token
                out.begin_token();
                const std::size_t at = out.joined.size();
                out.joined.resize(at + (end - i));
                char* dst = out.joined.data() + at;
                for (std::size_t k = i; k < end; ++k)
                    *dst++ = static_cast<char>(p[k] | ((kClass[p[k]] & kUpper) ? 0x20 : 0));
            }
            i = end;
            continue;
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        if (is_cjk_token(next_code_point(text, i))) {
            ++out.words;
            out.begin_token();
            out.joined.append(text.substr(at, i - at));
        }
    }
    return out;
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
    for (unsigned char b : bytes) {
        h ^= b;
        h *= kFnvPrime;
    }
    return h;
}

std::vector<std::string> fingerprint_tokens(std::string_view text) {
    const TokenText tokens = tokenize(text);
    std::vector<std::string> out;
    out.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) out.emplace_back(tokens.run(i, i));
    return out;
}

Fingerprint fingerprint_of_text(std::string_view visible_text) {
    const TokenText tokens = tokenize(visible_text);
    const std::size_t n = tokens.size();
    if (n < kMinFingerprintTokens) return {0, n, tokens.words};

    BitCounts counts;
    for (std::size_t i = 0; i + 2 < n; ++i) counts.add(fnv1a_64(tokens.run(i, i + 2)));
    const std::uint64_t simhash = counts.majority(n - 2);
    return {simhash == 0 ? 1 : simhash, n, tokens.words};
}

Fingerprint compute_simhash(const html::Document& document) {
    return fingerprint_of_text(visible_body_text(document));
}

}  // namespace tessaloom::seo
