#pragma once
// The link database: a crawl's external links as rows grouped by linked domain, the keyword
// metrics the user enters beside them, and the page measurements stored for a crawl. Each
// command holds the main connection for its whole job, except the rebuild, which takes seconds on
// a large crawl and runs on a connection of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "database/db_state.hpp"
#include "database/records.hpp"

namespace tessaloom::commands {

/// How many rows the lists answer when the caller names no limit.
inline constexpr std::int64_t kDefaultListLimit = 500;

/// The link database of one crawl: links, distinct linked domains ("" counts as one) and the 50
/// most linked domains as [domain, links] pairs, most linked first.
struct LinkDbSummary {
    std::int64_t total = 0;
    std::int64_t domains = 0;
    std::vector<std::pair<std::string, std::int64_t>> top;
};
void to_json(json& j, const LinkDbSummary& s);

/// One entry of record_keyword_metrics: [keyword, volume, difficulty, source].
using KeywordMetricItem = std::tuple<std::string, std::int64_t, std::int64_t, std::string>;

/// `rebuild_link_db`: replaces the task's link rows with one row per external link of its stored
/// pages, as they are now.
Result<void> rebuild_link_db(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale);

/// `get_link_db_summary`.
Result<LinkDbSummary> get_link_db_summary(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale);

/// `get_backlinks_list`: the task's link rows, newest first; 500 when no limit is given, every
/// row for a negative one.
Result<std::vector<database::Backlink>> get_backlinks_list(std::shared_ptr<database::DbState> db,
                                                           std::int64_t task_id, std::optional<std::int64_t> limit, std::optional<std::string> locale);

/// `record_keyword_metrics`: each item in order replaces the metrics of its keyword and source,
/// or adds them. An item that cannot be stored is skipped; the others are still recorded.
Result<void> record_keyword_metrics(std::shared_ptr<database::DbState> db, std::vector<KeywordMetricItem> items, std::optional<std::string> locale);

/// `get_keyword_metrics_list`: every source's metrics, highest volume first.
Result<std::vector<database::KeywordMetric>> get_keyword_metrics_list(std::shared_ptr<database::DbState> db,
                                                                      std::optional<std::int64_t> limit, std::optional<std::string> locale);

/// `get_page_perf`: the task's stored measurements, slowest largest-contentful-paint first.
Result<std::vector<database::PagePerf>> get_page_perf(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale);

}  // namespace tessaloom::commands
