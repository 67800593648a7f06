#pragma once
// Small text helpers shared by the parsers: trimming and ASCII case handling on UTF-8 text.
#include <string>
#include <string_view>

namespace tessaloom {

/// `s` without leading and trailing characters of the Unicode White_Space property (ASCII
/// blanks and controls 9–13, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
/// U+205F, U+3000). Ill-formed UTF-8 is never trimmed.
std::string_view trim_unicode(std::string_view s);

/// Whether a code point has the Unicode White_Space property (the characters listed above).
bool is_unicode_white_space(char32_t c);

/// `s` trimmed as trim_unicode does, with every run of white space inside it made one blank.
std::string collapse_white_space(std::string_view s);

/// `s` without leading and trailing ASCII white space (space, tab, LF, VT, FF, CR).
std::string_view trim_ascii(std::string_view s);

/// `s` with A–Z mapped to a–z; every other byte unchanged.
std::string ascii_lower(std::string_view s);

/// `text` with every occurrence of `from`, left to right, replaced by `to` (an empty `from`
/// replaces nothing).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// Equality and prefix tests that ignore ASCII letter case.
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);

}  // namespace tessaloom
