#include "base/text.hpp"

#include <cstdint>

namespace tessaloom {
bool is_unicode_white_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Length of the white-space character that starts at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return is_unicode_white_space(b0) ? 1 : 0;
    std::size_t n = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 0;
    if (n == 0 || i + n > s.size()) return 0;  // no White_Space character needs four bytes
    char32_t c = b0 & (n == 2 ? 0x1F : 0x0F);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    return is_unicode_white_space(c) ? n : 0;
}

// Start of the UTF-8 character that ends at s[end - 1].
std::size_t char_start_before(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && end - i < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim_unicode(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = white_space_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t start = char_start_before(s, end);
        if (start < begin || white_space_at(s, start) != end - start) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view s) {
    s = trim_unicode(s);
    std::string out;
    out.reserve(s.size());
    bool pending_blank = false;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = white_space_at(s, i)) {
            pending_blank = true;
            i += n;
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += s[i++];
    }
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t i = 0;
    for (std::size_t at; (at = text.find(from, i)) != std::string_view::npos; i = at + from.size()) {
        out.append(text.substr(i, at - i));
        out.append(to);
    }
    out.append(text.substr(i));
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

}  // namespace tessaloom
