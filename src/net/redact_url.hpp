#pragma once
// Address text as it is written into log and standard-output lines: user names and
// passwords written into an address are replaced, so they never reach a log.
#include <string>
#include <string_view>

namespace tessaloom::net {

/// `text` with the user information of every "scheme://user:password@host" in it replaced by
/// "***" ("https://***@host/…"); everything else unchanged.
std::string redact_url(std::string_view text);

}  // namespace tessaloom::net
