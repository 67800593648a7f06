#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaloom {
namespace {

// Length of the well-formed sequence at s[i], or 0 with `bad` set to the number of bytes that
// form the maximal invalid subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const std::uint8_t b = byte(i + k);
        const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& i) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(s, i, bad);
    if (n == 0) {
        i += bad;
        return 0xFFFD;
    }
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    i += n;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Where the first ill-formed sequence at or after `i` starts (s.size() if there is none). Most of
// a page is ASCII: runs of it are skipped 32 bytes at a time (8 without SSE2), and only the
// sequences after them are checked one by one.
std::size_t first_invalid(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    while (i < n) {
#if defined(__SSE2__)
        while (i + 32 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
                              (static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16);
            if (high != 0) {
                i += static_cast<std::size_t>(__builtin_ctz(high));
                break;
            }
            i += 32;
        }
#else
        constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
        for (std::uint64_t word; i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & kHighBits) == 0);) i += 8;
#endif
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t length = sequence_length(s, i, bad);
        if (length == 0) return i;
        i += length;
    }
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) { return first_invalid(s, 0) == s.size(); }

std::string to_valid_utf8(std::string_view s) {
    std::size_t bad_at = first_invalid(s, 0);
    if (bad_at == s.size()) return std::string(s);
    // The well-formed stretches between ill-formed sequences are copied whole.
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t from = 0;
    while (bad_at < s.size()) {
        out.append(s.substr(from, bad_at - from));
        std::size_t bad = 0;
        sequence_length(s, bad_at, bad);
        out += "\xEF\xBF\xBD";
        from = bad_at + bad;
        bad_at = first_invalid(s, from);
    }
    out.append(s.substr(from));
    return out;
}

}  // namespace tessaloom
