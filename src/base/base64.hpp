#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

std::string base64_encode(std::string_view bytes);

/// The decoded bytes; nothing when the text is not padded standard Base64. ASCII white space is
/// skipped.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tessaloom
