#pragma once
// Keyword statistics commands, offered to other callers (the interface does not call them).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "models/records.hpp"

namespace tessaloom::commands {

/// `analyze_keywords`: body words over several pages seen at least `minCount` times (default 3).
Result<std::vector<KeywordDensity>> analyze_keywords(std::vector<std::string> html_list,
                                                     std::optional<std::uint64_t> min_count);

/// `extract_keywords`: the most frequent body words of one page (default 50) with their flags.
Result<std::vector<KeywordDensity>> extract_keywords(std::string html, std::optional<std::uint64_t> max_keywords);

}  // namespace tessaloom::commands
