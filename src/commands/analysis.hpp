#pragma once
// Commands of page analysis: one page's analysis, one keyword's placement in a page, and the
// near-duplicate groups of a stored crawl.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "models/records.hpp"

namespace tessaloom::database {
class DbState;
}

namespace tessaloom::commands {

/// `analyze_page`: the page's analysis and audit; the locale defaults to "en-US".
Result<PageAnalysisResult> analyze_page(std::string html, std::string url, std::optional<std::string> locale);

/// `analyze_keyword_in_page`: the keyword's sections and grade; the url defaults to "".
Result<KeywordInPageResult> analyze_keyword_in_page(std::string html, std::string keyword,
                                                    std::optional<std::string> url);

/// The threshold detect_duplicates uses: 3 when not given, never above 16.
std::uint32_t duplicate_threshold(std::optional<std::uint32_t> max_distance);

/// `detect_duplicates`: the task's page counts and its groups of near-duplicate pages, read and
/// grouped while the main connection is held.
Result<DuplicateReport> detect_duplicates(std::int64_t task_id, std::optional<std::uint32_t> max_distance,
                                          std::shared_ptr<database::DbState> db, std::optional<std::string> locale);

}  // namespace tessaloom::commands
