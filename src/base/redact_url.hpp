#pragma once
// User names and passwords written into addresses ("https://user:password@site/") never leave
// the program inside a text: every log and standard-output line, every command's failure text
// and every failure text a crawl keeps for a page goes through redact_url where it is written
// out (the logger, the command reply, the crawl's failure texts), so the texts themselves may
// name addresses as they are.
#include <string>
#include <string_view>

namespace tessaloom {

/// `text` with the user information of every "scheme://user:password@host" in it replaced by
/// "***" ("https://***@host/…"); everything else unchanged.
std::string redact_url(std::string_view text);

}  // namespace tessaloom
