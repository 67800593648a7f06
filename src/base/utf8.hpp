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

}  // namespace tessaloom
