#pragma once
// The one log target of everything a crawl writes (the command, its workers, fetches, parser
// and page writer), so that one filter entry shows or hides a whole crawl.
#include <string_view>

namespace tessaloom::crawl {

inline constexpr std::string_view kLogTarget = "tessaloom::commands::crawl";

}  // namespace tessaloom::crawl
