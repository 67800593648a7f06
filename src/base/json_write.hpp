#pragma once
// Writing JSON text straight into a buffer, for answers too large to build as a JSON tree first
// (hundreds of megabytes of stored pages). The output is byte for byte what dump_json writes.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessaloom {

/// Appends `s` as a JSON string: quotation mark, backslash and U+0000–U+001F escaped (\b, \f, \n,
/// \r, \t, else \u00xx), everything else as it is. Ill-formed UTF-8 is written with U+FFFD in its
/// place, as dump_json does; the answer is false then, true when `s` was well-formed.
bool append_json_string(std::string& out, std::string_view s);

/// Makes room for `capacity` bytes in `out` before a large answer is written into it. Growing a
/// string of hundreds of megabytes copies it at every step, while unwritten capacity is only
/// address space; room of several megabytes is asked to use huge pages, so that writing it costs
/// a few page faults instead of thousands.
void reserve_text(std::string& out, std::size_t capacity);

}  // namespace tessaloom
