#pragma once
// HTTP status codes as error texts show them: "404 Not Found", "599 <unknown status code>".
#include <string>
#include <string_view>

namespace tessaloom::net {

/// The standard reason phrase of a status code (RFC 9110 and the IANA status registry), or ""
/// when the code has none.
std::string_view reason_phrase(int status);

/// The code, a blank and its reason phrase; "<unknown status code>" in place of a missing one.
std::string status_with_reason(int status);

}  // namespace tessaloom::net
