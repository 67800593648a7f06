#pragma once
// Queries of the link database (backlinks, keyword metrics), the page-performance table and the
// two reads of crawl_pages behind near-duplicate detection. The caller holds the main slot.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "database/records.hpp"
#include "database/sqlite.hpp"

namespace tessaloom::database {

struct BacklinkSummary {
    std::int64_t total = 0;    // links of the task
    std::int64_t domains = 0;  // distinct target domains ("" counts as one)
    std::vector<std::pair<std::string, std::int64_t>> top;  // at most 50, highest count first
};

/// One stored page with a fingerprint, as the duplicate grouping takes it.
struct HashedPage {
    std::int64_t id = 0;
    std::string url;
    std::string title;
    std::int64_t simhash = 0;  // the fingerprint's 64 bits; 0 means none
    std::int64_t word_count = 0;
};

struct HashedCounts {
    std::int64_t total = 0;   // stored pages of the task
    std::int64_t hashed = 0;  // those with a fingerprint, whatever their status or length
};

/// Newest first; limit 0 gives nothing, a negative limit every row.
Result<std::vector<Backlink>> list_backlinks(Connection& conn, std::int64_t task_id, std::int64_t limit);
Result<BacklinkSummary> backlink_summary(Connection& conn, std::int64_t task_id);

/// Replaces the task's backlinks with one row per string in each stored page's external-link
/// list (anchor empty, first_seen the time of the call). The rows change in one transaction: on
/// failure the previous rows stay as they were. The links are first gathered in a temporary
/// table of `conn`, without the write lock, so give it a connection of its own
/// (DbState::job_conn) and the shared ones stay free meanwhile.
Result<void> rebuild_backlinks(Connection& conn, std::int64_t task_id);

/// The host of an absolute URL read the way a browser reads it (lower case, international names
/// in their xn-- form, IPv6 in brackets); "" when the text is not an absolute URL or has no host.
std::string url_domain(std::string_view url);

/// Highest volume first; limit as for list_backlinks.
Result<std::vector<KeywordMetric>> list_keyword_metrics(Connection& conn, std::int64_t limit);
/// Inserts or updates (same row) the keyword's metrics for that source; last_updated is now.
Result<void> upsert_keyword_metric(Connection& conn, std::string_view keyword, std::int64_t volume,
                                   std::int64_t difficulty, std::string_view source);

/// Slowest largest-contentful-paint first.
Result<std::vector<PagePerf>> list_page_perf(Connection& conn, std::int64_t task_id);
/// Inserts or updates (same row) the measurement of `url` in the task, with the record's time.
DbResult<void> upsert_page_perf(Connection& conn, std::int64_t task_id, std::string_view url, const PagePerf& perf);

/// The task's successful pages (2xx) with a fingerprint and at least 30 words, in id order;
/// rows that cannot be read are skipped.
Result<std::vector<HashedPage>> hashed_pages(Connection& conn, std::int64_t task_id);
Result<HashedCounts> count_hashed_pages(Connection& conn, std::int64_t task_id);

}  // namespace tessaloom::database
