#pragma once
// Rank tracking: the tracked keywords, their snapshots and the scheduling rules. The caller holds
// the main slot. "Now" is the program's clock (base/clock.hpp), which tests can set.
//
// Scheduling: a new keyword has next_run_at 0 (due at once, unless its frequency is "manual");
// every snapshot sets it to checked_at + 1 day ("daily"), + 7 days ("weekly"), or 9999999999
// (anything else: never due). A keyword is due when active = 1, frequency != "manual" and
// next_run_at <= now.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "database/records.hpp"
#include "database/sqlite.hpp"

namespace tessaloom::database {

inline constexpr std::int64_t kNeverDue = 9999999999;

struct TrackedKeywordRef {
    std::string keyword;
    std::string engine;
    std::string target_domain;
};

/// The id of the new row, or of the existing row with the same keyword, engine and domain
/// (which keeps its frequency, state, schedule and history).
Result<std::int64_t> insert_tracked_keyword(Connection& conn, std::string_view keyword, std::string_view engine,
                                            std::string_view target_domain, std::string_view frequency);

/// Every keyword, newest first, with its latest and previous snapshot position (-2 when none).
Result<std::vector<TrackedKeyword>> list_tracked_keywords(Connection& conn);

Result<std::optional<TrackedKeywordRef>> tracked_keyword_by_id(Connection& conn, std::int64_t id);
Result<void> set_tracked_keyword_active(Connection& conn, std::int64_t id, bool active);

/// Deletes the keyword and its snapshots in one transaction.
Result<void> delete_tracked_keyword(Connection& conn, std::int64_t id);

/// Ids of the keywords due now (no particular order).
Result<std::vector<std::int64_t>> due_keyword_ids(Connection& conn);

/// Stores a check result and reschedules the keyword from `checked_at`. Fails (storing nothing)
/// for a keyword that does not exist.
Result<void> insert_rank_snapshot(Connection& conn, std::int64_t keyword_id, std::int64_t checked_at,
                                  std::int64_t position, std::string_view ranking_url, std::string_view title,
                                  std::string_view source, std::string_view serp_top10);

/// The first retry after a failed check comes after the scheduler's interval; each further
/// failure in a row doubles the wait, up to one day.
inline constexpr std::int64_t kRankCheckRetry = 600;
inline constexpr std::int64_t kRankCheckBackoffCap = 86400;

/// Seconds to wait after the `failures`-th failed check in a row (1: the first).
std::int64_t rank_check_backoff(std::int64_t failures);

/// Records a check that stored nothing: counts it, keeps what it met (`kind`, `detail`) and
/// when, and puts the keyword's next scheduled check off by rank_check_backoff. A stored
/// snapshot clears all of it. A keyword that no longer exists is no error.
Result<void> record_rank_check_failure(Connection& conn, std::int64_t keyword_id, std::int64_t failed_at,
                                       std::string_view kind, std::string_view detail);

/// Snapshots of the last max(days, 1) days, inclusive, oldest first.
Result<std::vector<RankSnapshot>> rank_history_since(Connection& conn, std::int64_t keyword_id, std::int64_t days);

}  // namespace tessaloom::database
