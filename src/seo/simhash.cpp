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

// The tokens of a text joined by single spaces, with where each one starts. Tokens never hold a
// space, so a run of tokens is one slice of `joined`: a shingle is hashed without being built.
struct TokenText {
    std::string joined;
    std::vector<std::size_t> starts;

    std::size_t size() const { return starts.size(); }
    std::size_t end_of(std::size_t i) const { return i + 1 < starts.size() ? starts[i + 1] - 1 : joined.size(); }
    std::string_view run(std::size_t first, std::size_t last) const {
        return std::string_view(joined).substr(starts[first], end_of(last) - starts[first]);
    }
};

TokenText tokenize(std::string_view text) {
    TokenText out;
    out.joined.reserve(text.size() / 2);
    std::size_t word_start = std::string::npos;  // where the running ASCII word began in `joined`
    const auto begin_token = [&] {
        if (!out.joined.empty()) out.joined += ' ';
        out.starts.push_back(out.joined.size());
    };
    const auto end_word = [&] {
        if (word_start == std::string::npos) return;
        if (out.joined.size() - word_start < 2) {  // a single character is no token
            out.joined.resize(word_start);
            out.starts.pop_back();
            if (!out.joined.empty()) out.joined.pop_back();  // the separator before it
        }
        word_start = std::string::npos;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char ascii = 0;
        if (byte >= 'a' && byte <= 'z') ascii = static_cast<char>(byte);
        else if (byte >= '0' && byte <= '9') ascii = static_cast<char>(byte);
        else if (byte >= 'A' && byte <= 'Z') ascii = static_cast<char>(byte - 'A' + 'a');
        if (ascii != 0) {
            if (word_start == std::string::npos) {
                begin_token();
                word_start = out.joined.size();
            }
            out.joined += ascii;
            ++i;
            continue;
        }
        end_word();
        const std::size_t at = i;
        const char32_t c = byte < 0x80 ? (++i, char32_t(byte)) : next_code_point(text, i);
        if (is_cjk_token(c)) {
            begin_token();
            out.joined.append(text.substr(at, i - at));
        }
    }
    end_word();
    return out;
}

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
    if (n < kMinFingerprintTokens) return {0, n};

    std::array<std::int32_t, 64> counters{};
    for (std::size_t i = 0; i + 2 < n; ++i) {
        const std::uint64_t h = fnv1a_64(tokens.run(i, i + 2));
        for (int k = 0; k < 64; ++k) counters[k] += static_cast<std::int32_t>((h >> k) & 1) * 2 - 1;
    }
    std::uint64_t simhash = 0;
    for (int k = 0; k < 64; ++k)
        if (counters[k] > 0) simhash |= std::uint64_t{1} << k;
    return {simhash == 0 ? 1 : simhash, n};
}

Fingerprint compute_simhash(const html::Document& document) {
    return fingerprint_of_text(visible_body_text(document));
}

}  // namespace tessaloom::seo
