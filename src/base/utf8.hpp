#pragma once
// UTF-8 checks for text that comes from outside (scraped pages, database files, file names).
#include <string>
#include <string_view>

namespace tessaloom {

/// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

/// `s` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart (the
/// way browsers decode); valid input comes back unchanged.
std::string to_valid_utf8(std::string_view s);

/// The code point that starts at byte `i` of `s`, advancing `i` past it. An ill-formed sequence
/// reads as U+FFFD and advances over its maximal invalid subpart, as to_valid_utf8 replaces it.
/// `i` must be below s.size().
char32_t next_code_point(std::string_view s, std::size_t& i);

/// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace tessaloom
