/*
 * Turns page bytes in any encoding from a fixed table into UTF-8. A label is looked up to give an
 * index into that table, and the entry's kind picks the decoder: a UTF-8 check, a UTF-16 loop, a
 * 128-entry lookup table, or an ICU converter driven chunk by chunk. The label map and the
 * single-byte tables are function-local statics, built on first use and read-only afterwards, so
 * calls share no changing state. Body decoding looks for a byte-order mark first, then for a
 * charset parameter, and falls back to UTF-8. Bad input shows up as U+FFFD in the result, so
 * callers have no error to handle.
 */
#include "net/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.hpp"

namespace tessaloom::net {
namespace {

// ---- Encodings and their labels --------------------------------------------------------------

enum class Kind { utf8, utf16le, utf16be, single_byte, multi_byte, replacement, user_defined };

struct Encoding {
    // Also a key: Label::encoding is matched against it, build_table tests it for the "windows-"
    // prefix, and decode_multi_byte compares it with "GBK", "gb18030", "ISO-2022-JP" and
    // "Shift_JIS". Changing a spelling therefore changes how bytes are decoded.
    const char* name;      // canonical name
    // Selects the branch in decode(), and for single_byte also whether single_byte_table builds a
    // table for the entry.
    Kind kind;
    // May differ from the canonical name, and two entries may share one converter. It is null
    // where ICU is not used, which includes one single-byte entry, so the kind alone does not
    // promise a converter name.
    const char* icu_name;  // converter for single- and multi-byte encodings
};

// Indexes into kEncodings, for the few places that need one by name.
enum : std::size_t { kUtf8 = 0, kUtf16be, kUtf16le, kIso8859_16, kKoi8U, kWindows1255 };

// The first six entries must stay in the order of the enum above, which addresses them by
// position. Later entries are found by name or by looping, so their order is free.
constexpr Encoding kEncodings[] = {
    {"UTF-8", Kind::utf8, nullptr},
    {"UTF-16BE", Kind::utf16be, nullptr},
    {"UTF-16LE", Kind::utf16le, nullptr},
    {"ISO-8859-16", Kind::single_byte, nullptr},  // not in ICU's data here: own table
    {"KOI8-U", Kind::single_byte, "KOI8-U"},
    {"windows-1255", Kind::single_byte, "windows-1255"},
    {"IBM866", Kind::single_byte, "IBM866"},
    {"ISO-8859-2", Kind::single_byte, "ISO-8859-2"},
    {"ISO-8859-3", Kind::single_byte, "ISO-8859-3"},
    {"ISO-8859-4", Kind::single_byte, "ISO-8859-4"},
    {"ISO-8859-5", Kind::single_byte, "ISO-8859-5"},
    {"ISO-8859-6", Kind::single_byte, "ISO-8859-6"},
    {"ISO-8859-7", Kind::single_byte, "ISO-8859-7"},
    {"ISO-8859-8", Kind::single_byte, "ISO-8859-8"},
    {"ISO-8859-8-I", Kind::single_byte, "ISO-8859-8"},
    {"ISO-8859-10", Kind::single_byte, "ISO-8859-10"},
    {"ISO-8859-13", Kind::single_byte, "ISO-8859-13"},
    {"ISO-8859-14", Kind::single_byte, "ISO-8859-14"},
    {"ISO-8859-15", Kind::single_byte, "ISO-8859-15"},
    {"KOI8-R", Kind::single_byte, "KOI8-R"},
    {"macintosh", Kind::single_byte, "macos-0_2-10.2"},
    {"windows-874", Kind::single_byte, "windows-874-2000"},
    {"windows-1250", Kind::single_byte, "windows-1250"},
    {"windows-1251", Kind::single_byte, "windows-1251"},
    {"windows-1252", Kind::single_byte, "windows-1252"},
    {"windows-1253", Kind::single_byte, "windows-1253"},
    {"windows-1254", Kind::single_byte, "windows-1254"},
    {"windows-1256", Kind::single_byte, "windows-1256"},
    {"windows-1257", Kind::single_byte, "windows-1257"},
    {"windows-1258", Kind::single_byte, "windows-1258"},
    {"x-mac-cyrillic", Kind::single_byte, "macos-7_3-10.2"},
    {"GBK", Kind::multi_byte, "gb18030"},  // decoded as gb18030, its superset
    {"gb18030", Kind::multi_byte, "gb18030"},
    {"Big5", Kind::multi_byte, "Big5-HKSCS"},
    {"EUC-JP", Kind::multi_byte, "euc-jp-2007"},
    {"ISO-2022-JP", Kind::multi_byte, "ISO_2022,locale=ja,version=0"},
    {"Shift_JIS", Kind::multi_byte, "windows-31j"},
    {"EUC-KR", Kind::multi_byte, "windows-949-2000"},
    {"replacement", Kind::replacement, nullptr},
    {"x-user-defined", Kind::user_defined, nullptr},
};
constexpr std::size_t kEncodingCount = std::size(kEncodings);
// Inserting an entry among the first six shifts the ones behind it, and these checks on positions
// 1, 3 and 5 then stop the build.
static_assert(std::string_view(kEncodings[kUtf16be].name) == "UTF-16BE");
static_assert(std::string_view(kEncodings[kIso8859_16].name) == "ISO-8859-16");
static_assert(std::string_view(kEncodings[kWindows1255].name) == "windows-1255");

struct Label {
    // Must be lower case and at most 32 bytes, because find_encoding lowers its input and rejects
    // anything longer before it looks here.
    const char* label;
    // Must equal an Encoding::name exactly, case included. A label with no matching name never
    // enters the map and so counts as unknown.
    const char* encoding;
};

// Every label browsers accept, lower case.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"}, {"l1", "windows-1252"}, {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"}, {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"},
    {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"}, {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"}, {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"}, {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"}, {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// Joins kLabels to kEncodings by name once, on the first call; the language makes that
// initialization thread-safe. The keys are views of string literals, so they stay valid for the
// whole run.
const std::unordered_map<std::string_view, std::size_t>& label_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, std::size_t> m;
        for (const auto& l : kLabels) {
            for (std::size_t i = 0; i < kEncodingCount; ++i) {
                // emplace keeps an existing key, so if a label were listed twice, the first entry
                // would win.
                if (std::string_view(kEncodings[i].name) == l.encoding) m.emplace(l.label, i);
            }
        }
        return m;
    }();
    return index;
}

// Includes form feed, unlike is_http_blank, which serves the Content-Type parser.
bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Canonical names work here as well as aliases, since each of them, lowered, is also listed as a
// label. The result is an index into kEncodings.
std::optional<std::size_t> find_encoding(std::string_view label) {
    while (!label.empty() && is_ascii_blank(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_ascii_blank(label.back())) label.remove_suffix(1);
    // The size limit keeps the copy below inside buf. It is applied after trimming, so surrounding
    // blanks do not count towards the 32 bytes.
    if (label.empty() || label.size() > 32) return std::nullopt;
    char buf[32];
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        // Lowers ASCII letters without consulting the locale: 'L' (76) becomes 'l' (108). Bytes
        // outside A–Z pass unchanged.
        buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    // The view over buf is used just for this lookup and is not kept, so the stack buffer is
    // sufficient.
    const auto& index = label_index();
    const auto it = index.find(std::string_view(buf, label.size()));
    if (it == index.end()) return std::nullopt;
    return it->second;
}

// ---- UTF-8 output ----------------------------------------------------------------------------

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";


// ---- UTF-8 and UTF-16 ------------------------------------------------------------------------


std::string decode_utf16(std::string_view s, bool big_endian) {
    std::string out;
    out.reserve(s.size());
    // A lead surrogate waiting for its trail. Zero can mean "none" because real leads start at
    // 0xD800.
    char32_t lead = 0;
    // Written as i + 1 < size so that empty input does not underflow and an odd last byte is left
    // for the check after the loop.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        const char32_t unit = big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
        const bool is_lead = unit >= 0xD800 && unit <= 0xDBFF;
        const bool is_trail = unit >= 0xDC00 && unit <= 0xDFFF;
        if (lead != 0) {
            if (is_trail) {
                // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                lead = 0;
                continue;
            }
            // The pending lead had no trail, so it alone is replaced. The current unit is then
            // handled on its own: D800 0041 reads as U+FFFD followed by "A".
            out += kReplacement;
            lead = 0;
        }
        if (is_lead) {
            lead = unit;
        } else if (is_trail) {
            out += kReplacement;
        } else {
            append_utf8(out, unit);
        }
    }
    // A pending lead and an odd last byte together give one U+FFFD, not two, as both belong to the
    // same cut-off character.
    if (lead != 0 || s.size() % 2 != 0) out += kReplacement;
    return out;
}

// ---- Single-byte encodings -------------------------------------------------------------------

using ByteTable = std::array<char32_t, 128>;  // bytes 0x80–0xFF; 0 = not mapped

// Starts at byte 0xA0, so byte 0xA4 is entry 4, U+20AC. Bytes 0x80–0x9F are filled in by
// build_table.
constexpr char16_t kIso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Converts each high byte by itself and records the result. If the converter cannot be opened, the
// table stays all zero, and decode_single_byte then writes U+FFFD for these bytes.
ByteTable table_from_icu(const char* icu_name) {
    ByteTable t{};
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(icu_name, &err);
    if (U_FAILURE(err) || cnv == nullptr) return t;
    // Makes an unmapped byte fail instead of yielding a substitute character, so it can be told
    // apart from a mapped one.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = static_cast<char>(b);
        UChar out[4];
        // ICU functions return at once when passed a failed status. Without this, the first
        // unmapped byte would leave all later slots empty.
        err = U_ZERO_ERROR;
        ucnv_reset(cnv);
        const int32_t n = ucnv_toUChars(cnv, out, 4, &byte, 1, &err);
        // Accepts exactly one UTF-16 unit, and leaves the slot at 0 if that unit is U+FFFD or
        // U+001A, the values used for substitution.
        if (U_SUCCESS(err) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A) t[b - 0x80] = out[0];
    }
    ucnv_close(cnv);
    return t;
}

// Starts from ICU's mapping and then applies the differences browsers expect, so the adjustments
// must come after the table has been assigned.
ByteTable build_table(std::size_t index) {
    const Encoding& e = kEncodings[index];
    ByteTable t{};
    // Has to come before the ICU call: this entry's icu_name is null, and ucnv_open takes null to
    // mean the platform's default converter.
    if (index == kIso8859_16) {
        for (int b = 0x80; b < 0xA0; ++b) t[b - 0x80] = static_cast<char32_t>(b);
        for (int b = 0xA0; b <= 0xFF; ++b) t[b - 0x80] = kIso8859_16High[b - 0xA0];
        return t;
    }
    t = table_from_icu(e.icu_name);
    if (std::string_view(e.name).starts_with("windows-")) {
        // The Windows code pages pass their unused bytes 0x80–0x9F through as C1 controls.
        for (int b = 0x80; b < 0xA0; ++b) {
            // Fills just the slots ICU left empty, so existing mappings in this range survive. An
            // empty slot for byte 0x81, for example, becomes U+0081.
            if (t[b - 0x80] == 0) t[b - 0x80] = static_cast<char32_t>(b);
        }
    }
    if (index == kKoi8U) {  // the letters short u of KOI8-RU, as browsers read KOI8-U
        t[0xAE - 0x80] = 0x045E;
        t[0xBE - 0x80] = 0x040E;
    }
    // Set unconditionally, replacing whatever ICU gave for this byte.
    if (index == kWindows1255) t[0xCA - 0x80] = 0x05BA;
    return t;
}

// The first call builds the tables of all single-byte encodings, so it costs far more than later
// ones. The reference stays valid because the tables live in a static. `index` must be below
// kEncodingCount; entries of another kind have an all-zero row.
const ByteTable& single_byte_table(std::size_t index) {
    static const auto tables = [] {
        auto all = std::make_unique<std::array<ByteTable, kEncodingCount>>();
        for (std::size_t i = 0; i < kEncodingCount; ++i) {
            if (kEncodings[i].kind == Kind::single_byte) (*all)[i] = build_table(i);
        }
        return all;
    }();
    return (*tables)[index];
}

// Where the first byte from 0x80 up is at or after `i` (s.size() if none).
std::size_t next_high_byte(std::string_view s, std::size_t i) {
    // Viewed as unsigned because, where char is signed, bytes from 0x80 up are negative and the
    // comparison with 0x80 below would never stop at them.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
#if defined(__SSE2__)
    // Tests 16 bytes at a time and never reads past the view. The byte loop below finishes the
    // last 15 or fewer, and does the whole job where SSE2 is absent.
    for (; i + 16 <= s.size(); i += 16) {
        // Collects the top bit of each byte, with bit 0 standing for the lowest address. If the
        // first high byte is at i + 5, the lowest set bit is bit 5, and counting trailing zeros
        // gives the 5 to add.
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
    }
#endif
    while (i < s.size() && p[i] < 0x80) ++i;
    return i;
}

std::string decode_single_byte(std::string_view s, const ByteTable& table) {
    std::string out;
    // A guess at the growth, since one high byte may become two or three in UTF-8. The string
    // still grows if this is too small.
    out.reserve(s.size() + s.size() / 2);
    // ASCII, most of a page, is copied a run at a time.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t high = next_high_byte(s, i);
        out.append(s.substr(i, high - i));
        // The rest was ASCII and is already copied; going on would index past the end of the view.
        if (high == s.size()) break;
        // Zero marks an unmapped byte. No mapping is lost by this, as byte 0x00 is ASCII and never
        // reaches the table.
        if (const char32_t c = table[static_cast<unsigned char>(s[high]) - 0x80]; c != 0) {
            append_utf8(out, c);
        } else {
            out += kReplacement;
        }
        i = high + 1;
    }
    return out;
}

std::string decode_user_defined(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        // High bytes move to the private-use range U+F780–U+F7FF, so each keeps a distinct
        // character: 0x80 gives U+F780 and 0xFF gives U+F7FF.
        if (b < 0x80) out += ch;
        else append_utf8(out, 0xF780 + (b - 0x80));
    }
    return out;
}

// ---- Multi-byte encodings through ICU --------------------------------------------------------

struct CallbackContext {
    bool gb18030;          // a lone byte 0x80 is the euro sign
    bool reread_ascii;     // an unmapped pair gives back its ASCII second byte
};

// Every unmapped or invalid sequence becomes U+FFFD (ICU's own callback writes U+001A for some
// single bytes). As browsers do, an unmapped two-byte sequence whose second byte is ASCII
// costs only its first byte: "\x82A" in Shift_JIS reads as U+FFFD then "A".
void write_replacement(const void* context, UConverterToUnicodeArgs* args, const char* bytes,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    // The later reasons are reset, close and clone notices, not bad input, and there is nothing to
    // write for them.
    if (reason > UCNV_IRREGULAR) return;
    const auto* ctx = static_cast<const CallbackContext*>(context);
    UChar out[2] = {0xFFFD, 0};
    int32_t n = 1;
    if (ctx->gb18030 && length == 1 && static_cast<unsigned char>(bytes[0]) == 0x80) {
        // Replaces the U+FFFD set above with the euro sign, so this byte does not count as an
        // error.
        out[0] = 0x20AC;
    } else if (ctx->reread_ascii && reason == UCNV_UNASSIGNED && length == 2 &&
               static_cast<unsigned char>(bytes[1]) >= 0x40 &&
               static_cast<unsigned char>(bytes[1]) <= 0x7E) {
        // The second byte is written as the character it stands for in ASCII, in the same call as
        // the U+FFFD. ICU has already consumed both bytes and will not read it again.
        out[1] = static_cast<UChar>(bytes[1]);
        n = 2;
    }
    *err = U_ZERO_ERROR;
    // The status has to be cleared first, because this call does nothing on a failed one. If the
    // target is full, ICU holds the remaining units and reports an overflow, which
    // decode_multi_byte answers with another round.
    ucnv_cbToUWriteUChars(args, out, n, 0, err);
}

// ICU's Shift_JIS table follows IBM in swapping three control codes; browsers keep them ASCII.
void unswap_ibm_controls(UChar* p, const UChar* end) {
    for (; p < end; ++p) {
        // One else-if chain, so each unit is changed at most once. Separate ifs would send 0x1C to
        // 0x1A and straight on to 0x7F.
        if (*p == 0x1C) *p = 0x1A;
        else if (*p == 0x7F) *p = 0x1C;
        else if (*p == 0x1A) *p = 0x7F;
    }
}

// The same pairing rules as decode_utf16, but `lead` belongs to the caller so that a surrogate
// pair split between two buffer fills still joins. After the last fill, the caller must deal with
// a lead left over.
void append_utf16_units(std::string& out, const UChar* p, const UChar* end, char32_t& lead) {
    for (; p < end; ++p) {
        const char32_t u = *p;
        if (lead != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (u - 0xDC00));
                lead = 0;
                continue;
            }
            out += kReplacement;
            lead = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) lead = u;
        else if (u >= 0xDC00 && u <= 0xDFFF) out += kReplacement;
        else append_utf8(out, u);
    }
}

std::string decode_multi_byte(std::string_view s, const Encoding& e) {
    const std::string_view name = e.name;
    // Must outlive the converter, which keeps a pointer to it; being declared earlier, it is
    // destroyed later. Rereading is off for ISO-2022-JP because both bytes of its two-byte
    // characters lie in the ASCII range, and the second would appear as a stray letter.
    const CallbackContext context{name == "GBK" || name == "gb18030", name != "ISO-2022-JP"};
    const bool shift_jis = name == "Shift_JIS";
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(e.icu_name, &err), ucnv_close);
    // Without a converter the bytes are treated as UTF-8, so the caller still gets text.
    if (U_FAILURE(err) || !cnv) return to_valid_utf8(s);
    ucnv_setToUCallBack(cnv.get(), write_replacement, &context, nullptr, nullptr, &err);
    ucnv_setFallback(cnv.get(), true);

    std::string out;
    out.reserve(s.size() + s.size() / 2);
    const char* src = s.data();
    const char* const src_end = src + s.size();
    std::array<UChar, 4096> buf;
    char32_t lead = 0;
    // Each round fills buf, appends it to out and continues while ICU reports that the buffer was
    // too small. ICU moves src forward itself, so the next round resumes where this one stopped.
    for (;;) {
        UChar* target = buf.data();
        // Clears the overflow status of the previous round, with which ICU would refuse to run.
        err = U_ZERO_ERROR;
        // The flush argument is true from the start because the whole input is already here; a
        // sequence cut off at the end is therefore reported as invalid instead of being held back.
        ucnv_toUnicode(cnv.get(), &target, buf.data() + buf.size(), &src, src_end, nullptr, true,
                       &err);
        // Runs on the units of this round alone, before they become UTF-8. What write_replacement
        // adds for Shift_JIS, U+FFFD or 0x40–0x7E, is not among the three swapped values.
        if (shift_jis) unswap_ibm_controls(buf.data(), target);
        append_utf16_units(out, buf.data(), target, lead);
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
    }
    // The input ended on a lead surrogate that no later round can complete.
    if (lead != 0) out += kReplacement;
    return out;
}

// `index` must come from find_encoding or the enum, since it is not range-checked here.
std::string decode(std::string_view bytes, std::size_t index) {
    const Encoding& e = kEncodings[index];
    switch (e.kind) {
        case Kind::utf8: return to_valid_utf8(bytes);
        case Kind::utf16le: return decode_utf16(bytes, false);
        case Kind::utf16be: return decode_utf16(bytes, true);
        case Kind::single_byte: return decode_single_byte(bytes, single_byte_table(index));
        case Kind::multi_byte: return decode_multi_byte(bytes, e);
        // Nothing of the content is decoded: a body of any length above zero gives a single
        // U+FFFD.
        case Kind::replacement: return bytes.empty() ? std::string() : std::string(kReplacement);
        case Kind::user_defined: return decode_user_defined(bytes);
    }
    return to_valid_utf8(bytes);
}

bool is_http_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> encoding_for_label(std::string_view label) {
    const auto index = find_encoding(label);
    if (!index) return std::nullopt;
    return std::string(kEncodings[*index].name);
}

// Only the given name decides here; the bytes are not searched for a mark.
std::string decode_to_utf8(std::string_view bytes, std::string_view encoding) {
    return decode(bytes, find_encoding(encoding).value_or(kUtf8));
}

// Walks the parameters from one ';' to the next. In "text/html; charset=GBK" the ';' is at 9, the
// name spans 11–17, '=' is at 18 and the value spans 19–21.
std::optional<std::string> content_type_charset(std::string_view ct) {
    std::size_t i = ct.find(';');
    while (i != std::string_view::npos && i < ct.size()) {
        ++i;  // past ';'
        while (i < ct.size() && is_http_blank(ct[i])) ++i;
        std::size_t name_end = i;
        while (name_end < ct.size() && ct[name_end] != '=' && ct[name_end] != ';') ++name_end;
        std::string_view name = ct.substr(i, name_end - i);
        while (!name.empty() && is_http_blank(name.back())) name.remove_suffix(1);
        // A parameter without '=' is passed over. At the end of the text this also ends the loop.
        if (name_end >= ct.size() || ct[name_end] == ';') {
            i = name_end;
            continue;
        }
        std::size_t v = name_end + 1;
        while (v < ct.size() && is_http_blank(ct[v])) ++v;
        std::string value;
        if (v < ct.size() && ct[v] == '"') {
            // Inside quotes a ';' is part of the value, and a backslash makes the next character
            // literal, even a quote. A missing closing quote lets the value run to the end of the
            // text.
            for (++v; v < ct.size() && ct[v] != '"'; ++v) {
                if (ct[v] == '\\' && v + 1 < ct.size()) ++v;
                value += ct[v];
            }
            // Starts at the closing quote, so a ';' within the value is not taken for a separator.
            // Anything between the quote and the next ';' is ignored.
            i = ct.find(';', v);
        } else {
            // find gives npos when no ';' follows, and min turns that into the end of the text.
            const std::size_t end = std::min(ct.find(';', v), ct.size());
            std::string_view raw = ct.substr(v, end - v);
            while (!raw.empty() && is_http_blank(raw.back())) raw.remove_suffix(1);
            value.assign(raw);
            i = end;
        }
        const bool is_charset =
            name.size() == 7 && std::equal(name.begin(), name.end(), "charset", [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
            });
        // The first charset parameter wins. With nothing after '=' the result is an empty string,
        // not nullopt, and decode_body then falls back to UTF-8 as for an unknown label.
        if (is_charset) return value;
    }
    return std::nullopt;
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
    // The marks are tested before the header is parsed, so a marked body ignores its charset
    // parameter, even a conflicting one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return to_valid_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
    std::size_t index = kUtf8;
    if (const auto charset = content_type_charset(content_type)) {
        index = find_encoding(*charset).value_or(kUtf8);
    }
    return decode(bytes, index);
}

std::string decode_body_owned(std::string bytes, std::string_view content_type) {
    // A marked body must not take the shortcut below: EF BB BF is itself valid UTF-8, so the
    // string would come back with the mark still in it.
    const bool marked = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE");
    if (!marked) {
        std::size_t index = kUtf8;
        if (const auto charset = content_type_charset(content_type)) index = find_encoding(*charset).value_or(kUtf8);
        // Returning a by-value parameter moves it, so the text is not copied. Both tests are
        // needed: ISO-2022-JP bytes, for example, are all ASCII and pass as valid UTF-8 but still
        // need decoding.
        if (kEncodings[index].kind == Kind::utf8 && is_valid_utf8(bytes)) return bytes;
    }
    // Everything else takes the general path, which works out the encoding again and builds a new
    // string.
    return decode_body(bytes, content_type);
}

}  // namespace tessaloom::net
