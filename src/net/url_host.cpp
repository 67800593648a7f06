#include "net/url_host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "net/url_encode.hpp"

namespace tessaloom::net::url_detail {
namespace {

constexpr bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

constexpr bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- IPv4 ------------------------------------------------------------------------------------

struct Ipv4Number {
    std::uint64_t value = 0;
    bool ok = false;
};

// One dotted part in decimal, "0x" hexadecimal or "0"-prefixed octal. Values beyond 2^32 are
// clamped there: they fail the range checks whatever their size.
Ipv4Number parse_ipv4_number(std::string_view s) {
    if (s.empty()) return {};
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    if (s.empty()) return {0, true};
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = radix == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
        if (d < 0 || static_cast<unsigned>(d) >= radix) return {};
        v = v * radix + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;
    }
    return {v, true};
}

// Whether the last label is numeric, which makes the whole host an IPv4 address (or an error).
bool ends_in_number(std::string_view s) {
    if (!s.empty() && s.back() == '.') {
        if (s.size() == 1) return false;
        s.remove_suffix(1);
    }
    const auto dot = s.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
    return parse_ipv4_number(last).ok;
}

bool parse_ipv4(std::string_view s, std::uint32_t& address) {
    std::array<std::string_view, 4> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        const auto part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (dot == std::string_view::npos) {
            // A trailing dot ends the address without adding a part.
            if (!(part.empty() && count > 0)) {
                if (count == 4) return false;
                parts[count++] = part;
            }
            break;
        }
        if (count == 4) return false;
        parts[count++] = part;
        start = dot + 1;
    }
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = parse_ipv4_number(parts[i]);
        if (!n.ok) return false;
        numbers[i] = n.value;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return false;
    }
    const std::uint64_t last = numbers[count - 1];
    if (last >= (1ull << (8 * (5 - count)))) return false;
    std::uint64_t v = last;
    for (std::size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
    address = static_cast<std::uint32_t>(v);
    return true;
}

void append_ipv4(std::string& out, std::uint32_t a) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((a >> shift) & 0xFF);
        if (shift) out += '.';
    }
}

// ---- IPv6 ------------------------------------------------------------------------------------

bool parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& address) {
    address.fill(0);
    std::size_t piece = 0;
    int compress = -1;
    std::size_t p = 0;
    const std::size_t n = in.size();
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        compress = static_cast<int>(++piece);
    }
    while (at(p) != -1) {
        if (piece == 8) return false;
        if (at(p) == ':') {
            if (compress != -1) return false;
            ++p;
            compress = static_cast<int>(++piece);
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return false;
            p -= length;
            if (piece > 6) return false;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return false;
                }
                if (!is_digit(static_cast<char>(at(p)))) return false;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return false;
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return false;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return false;
        } else if (at(p) != -1) {
            return false;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress != -1) {
        std::size_t swaps = piece - static_cast<std::size_t>(compress);
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[static_cast<std::size_t>(compress) + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return false;
    }
    return true;
}

void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces becomes "::".
    int compress = -1;
    int best = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char hex[] = "0123456789abcdef";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[4];
        int len = 0;
        unsigned v = a[i];
        do {
            buf[len++] = hex[v & 15];
            v >>= 4;
        } while (v);
        while (len) out += buf[--len];
        if (i != 7) out += ':';
    }
}

// ---- Domains ---------------------------------------------------------------------------------

const UIDNA* uts46() {
    // Non-transitional, with the bidi and joiner checks and without the STD3 and hyphen
    // rules, as browsers read hosts. The object is immutable, so threads share it.
    static const UIDNA* idna = [] {
        UErrorCode err = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                       UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &err);
        return U_SUCCESS(err) ? p : nullptr;
    }();
    return idna;
}

// Errors that browsers do not hold against a host: hyphen placement and DNS length limits.
constexpr std::uint32_t kToleratedIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// ICU 72 carries the Unicode 15.0 mapping table; browsers follow the newer one. Its changes
// that matter for hosts: some capitals kept disallowed for IDNA2003's sake now map to their small
// letters (capital sharp s to "ß", not "ss"), some fillers and format characters are ignored
// instead of refused, and five CJK compatibility ideographs map to their proper forms.
struct Remap {
    char32_t first, last;  // a range of code points
    char32_t to;           // the mapping of `first` (kept in step over the range); 0: ignored
};
constexpr Remap kNewerIdnaMappings[] = {
    {0x04C0, 0x04C0, 0x04CF},    // Cyrillic palochka
    {0x10A0, 0x10C5, 0x2D00},    // Georgian Asomtavruli capitals
    {0x10C7, 0x10C7, 0x2D27},
    {0x10CD, 0x10CD, 0x2D2D},
    {0x115F, 0x1160, 0},         // Hangul fillers
    {0x17B4, 0x17B5, 0},         // Khmer inherent vowels
    {0x180E, 0x180E, 0},         // Mongolian vowel separator
    {0x1E9E, 0x1E9E, 0x00DF},    // capital sharp s
    {0x206A, 0x206F, 0},         // deprecated format characters
    {0x2132, 0x2132, 0x214E},    // turned capital F
    {0x2183, 0x2183, 0x2184},    // reversed one hundred
    {0x3164, 0x3164, 0},         // Hangul filler
    {0xFFA0, 0xFFA0, 0},         // half-width Hangul filler
    {0x1D173, 0x1D17A, 0},       // musical formatting symbols
    {0x2F868, 0x2F868, 0x36FC},  // CJK compatibility ideographs
    {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB},
    {0x2F95F, 0x2F95F, 0x7AEE},
    {0x2F9BF, 0x2F9BF, 0x45D7},
};


// Rewrites the code points of kNewerIdnaMappings; anything else (ill-formed bytes included)
// is copied as it is, for ICU to judge.
std::string apply_newer_idna_mappings(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + len > s.size()) len = 1;
        char32_t c = len == 1 ? b : b & (0x3F >> (len - 1));
        for (std::size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) len = 1;
            c = (c << 6) | (t & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (len > 1 && c < kMinimum[len]) len = 1;  // overlong forms stay as they are
        const Remap* hit = nullptr;
        if (len > 1) {
            for (const auto& r : kNewerIdnaMappings) {
                if (c >= r.first && c <= r.last) hit = &r;
            }
        }
        if (hit == nullptr) {
            out.append(s, i, len);
        } else if (hit->to != 0) {
            append_utf8(out, hit->to + (c - hit->first));
        }
        i += len;
    }
    return out;
}

// An ASCII domain is only lower-cased (its xn-- labels are taken as they are); any other goes
// through UTS #46 ToASCII.
bool domain_to_ascii(std::string_view domain, std::string& ascii) {
    ascii.clear();
    if (is_ascii(domain)) {
        ascii.reserve(domain.size());
        for (char c : domain) ascii += ascii_lower(c);
        return !ascii.empty();
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr) return false;
    const std::string mapped = apply_newer_idna_mappings(domain);
    domain = mapped;
    char buf[256];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    const auto len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                            buf, sizeof buf, &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        std::vector<char> big(static_cast<std::size_t>(len));
        info = UIDNA_INFO_INITIALIZER;
        err = U_ZERO_ERROR;
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), big.data(),
                               len, &info, &err);
        if (U_FAILURE(err)) return false;
        ascii.assign(big.data(), static_cast<std::size_t>(len));
    } else {
        if (U_FAILURE(err)) return false;
        ascii.assign(buf, static_cast<std::size_t>(len));
    }
    if ((info.errors & ~kToleratedIdnaErrors) != 0) return false;
    return !ascii.empty();
}

// Letters, digits, '-' and '.': the hosts of nearly every crawled link, read without copies.
constexpr std::array<bool, 256> kPlainHostByte = [] {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    t['-'] = t['.'] = true;
    return t;
}();

HostOutcome append_domain(std::string& out, std::string_view input) {
    bool plain = true;
    for (char c : input) plain = plain && kPlainHostByte[static_cast<unsigned char>(c)];

    std::string ascii;
    if (plain) {
        if (!ends_in_number(input)) {
            const auto start = out.size();
            out.append(input);
            for (auto i = start; i < out.size(); ++i) out[i] = ascii_lower(out[i]);
            return {HostError::none, Url::HostKind::domain};
        }
        ascii.assign(input);
    } else {
        const std::string decoded =
            input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
        if (!domain_to_ascii(decoded, ascii)) return {HostError::invalid_idna, {}};
        for (char c : ascii) {
            if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
                return {HostError::invalid_domain_character, {}};
            }
        }
        if (!ends_in_number(ascii)) {
            out += ascii;
            return {HostError::none, Url::HostKind::domain};
        }
    }
    std::uint32_t address = 0;
    if (!parse_ipv4(ascii, address)) return {HostError::invalid_ipv4, {}};
    append_ipv4(out, address);
    return {HostError::none, Url::HostKind::ipv4};
}

}  // namespace

HostOutcome append_host(std::string& out, std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        std::array<std::uint16_t, 8> address{};
        if (input.size() < 2 || input.back() != ']' ||
            !parse_ipv6(input.substr(1, input.size() - 2), address)) {
            return {HostError::invalid_ipv6, {}};
        }
        out += '[';
        append_ipv6(out, address);
        out += ']';
        return {HostError::none, Url::HostKind::ipv6};
    }
    if (!special) {
        for (char c : input) {
            if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
                return {HostError::invalid_domain_character, {}};
            }
        }
        if (input.empty()) return {HostError::none, Url::HostKind::empty};
        append_encoded(out, input, c0_control);
        return {HostError::none, Url::HostKind::opaque};
    }
    if (input.empty()) return {HostError::empty_host, {}};
    return append_domain(out, input);
}

}  // namespace tessaloom::net::url_detail
