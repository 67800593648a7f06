#pragma once
// Reading JSON text that came from outside (a server's reply), with the reader's complaint as a
// plain text instead of an exception.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom {

/// The one JSON value of `text` (white space allowed around it, nothing else). The failure reads
/// like "syntax error while parsing value - invalid literal; last read: '<' at line 1, column 1".
Result<json> parse_json(std::string_view text);

/// The kind of a value as messages name it: "an object", "an array", "a string", "a number",
/// "a boolean", "null".
std::string_view json_kind(const json& value);

}  // namespace tessaloom
