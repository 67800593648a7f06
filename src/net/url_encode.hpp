#pragma once
// Percent-encoding as the URL reading does it. Bytes are encoded one by one: for UTF-8 text that
// is the same as encoding each character's UTF-8 form, and a stray non-UTF-8 byte keeps its
// value ("%FF") instead of being lost.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaloom::net::url_detail {

/// One byte table per encode set: true = write the byte as "%XX".
using EncodeSet = std::array<bool, 256>;

namespace sets {
constexpr EncodeSet make(std::string_view extra) {
    EncodeSet set{};
    for (int b = 0; b < 256; ++b) set[b] = b < 0x20 || b > 0x7E;
    for (char c : extra) set[static_cast<unsigned char>(c)] = true;
    return set;
}
}  // namespace sets

/// C0 controls and everything above '~' (opaque paths and opaque hosts).
inline constexpr EncodeSet c0_control = sets::make("");
inline constexpr EncodeSet fragment = sets::make(" \"<>`");
inline constexpr EncodeSet query = sets::make(" \"#<>");
inline constexpr EncodeSet special_query = sets::make(" \"#<>'");
inline constexpr EncodeSet path = sets::make(" \"#<>?^`{}");
inline constexpr EncodeSet userinfo = sets::make(" \"#<>?^`{}/:;=@[\\]|");

inline constexpr char kHexUpper[] = "0123456789ABCDEF";

/// Appends `s` to `out`, writing the bytes of `set` as "%XX" (upper-case hex).
inline void append_encoded(std::string& out, std::string_view s, const EncodeSet& set) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !set[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const auto b = static_cast<unsigned char>(*p++);
        const char esc[3] = {'%', kHexUpper[b >> 4], kHexUpper[b & 15]};
        out.append(esc, 3);
    }
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// "%XX" sequences become their byte; a '%' without two hex digits stays as it is.
inline std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
            hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace tessaloom::net::url_detail
