#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom {

std::string base64_encode(std::string_view bytes);

/// The decoded bytes; nothing when the text is not padded standard Base64. ASCII white space is
/// skipped.
std::optional<std::string> base64_decode(std::string_view text);

/// The decoded bytes of canonical standard Base64: exactly the padding RFC 4648 requires, unused
/// bits of the last symbol zero, and nothing else (white space and line breaks included) in the
/// text. The failure describes the first fault ("invalid byte 0x0A at offset 76").
Result<std::string> base64_decode_strict(std::string_view text);

}  // namespace tessaloom
