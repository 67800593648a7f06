#include "base/json_write.hpp"

#include <sys/mman.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace tessaloom {
namespace {

// Writes the escape of a byte that JSON text cannot hold as it is; answers the end.
char* write_escape(char* d, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    *d++ = '\\';
    switch (c) {
        case '"': *d++ = '"'; break;
        case '\\': *d++ = '\\'; break;
        case '\b': *d++ = 'b'; break;
        case '\t': *d++ = 't'; break;
        case '\n': *d++ = 'n'; break;
        case '\f': *d++ = 'f'; break;
        case '\r': *d++ = 'r'; break;
        default:
            *d++ = 'u';
            *d++ = '0';
            *d++ = '0';
            *d++ = kHex[c >> 4];
            *d++ = kHex[c & 15];
    }
    return d;
}

}  // namespace

bool append_json_string(std::string& out, std::string_view s) {
    const std::size_t start = out.size();
    const std::size_t n = s.size();
    bool non_ascii = false;
    // Written in place: at most six bytes per input byte (\u00xx) and the two quotation marks.
    out.resize_and_overwrite(start + 6 * n + 2, [&](char* buffer, std::size_t) {
        const char* p = s.data();
        char* d = buffer + start;
        *d++ = '"';
        std::size_t i = 0;
#ifdef __SSE2__
        // Sixteen bytes at a time: copy up to the first byte that needs escaping.
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1f);
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));  // v <= 0x1f
            non_ascii |= _mm_movemask_epi8(v) != 0;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (mask == 0) {
                d += 16;
                i += 16;
                continue;
            }
            const auto at = static_cast<std::size_t>(__builtin_ctz(mask));
            d = write_escape(d + at, static_cast<unsigned char>(p[i + at]));
            i += at + 1;
        }
#endif
        for (; i < n; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                non_ascii |= c >= 0x80;
                *d++ = static_cast<char>(c);
            } else {
                d = write_escape(d, c);
            }
        }
        *d++ = '"';
        return static_cast<std::size_t>(d - buffer);
    });
    if (non_ascii && !is_valid_utf8(s)) {
        out.resize(start);
        out += dump_json(json(std::string(s)));  // the library's replacement, exactly
        return false;
    }
    return true;
}

void reserve_text(std::string& out, std::size_t capacity) {
    if (capacity <= out.capacity()) return;
    try {
        out.reserve(capacity);
    } catch (const std::exception&) {
        return;  // no such room in one piece: the text grows as it is written instead
    }
    constexpr std::size_t kHugePage = 2u << 20;
    if (out.capacity() < 2 * kHugePage) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(out.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + out.capacity()) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tessaloom
