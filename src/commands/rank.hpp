#pragma once
// Instant rank research on Bing or Google.
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "models/records.hpp"
#include "platform/app.hpp"

namespace tessaloom::commands {

/// Renders the engine's results page for the keyword in a hidden window and answers its organic
/// results ranked from 1, each completed from its own page unless `skip_seo`. Region and
/// language default to "CN" and "zh-CN".
Result<std::vector<RankResult>> research_ranks(platform::AppHandle app, std::string keyword, std::string engine,
                                               bool skip_seo, std::optional<std::string> region,
                                               std::optional<std::string> language, std::optional<std::string> locale);

}  // namespace tessaloom::commands
