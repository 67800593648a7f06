#pragma once
// Rank tracking commands: keywords with an engine and a target domain, their rank snapshots, and
// checks on request. The six bookkeeping commands run inline; run_rank_check is a task that
// checks its ids one after another with 8 to 14 s between two (the scheduler checks due keywords
// on its own, rank/scheduler.hpp). Messages are Chinese only; none takes a locale.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "database/db_state.hpp"
#include "database/records.hpp"
#include "platform/app.hpp"
#include "rank/tracking.hpp"

namespace tessaloom::commands {

/// `add_tracked_keywords`: one id per non-empty (trimmed) keyword, in input order; a keyword
/// already tracked with the same engine and domain answers its existing id. Engine "bing" or
/// "google"; frequency "weekly", "manual" or "daily".
Result<std::vector<std::int64_t>> add_tracked_keywords(std::shared_ptr<database::DbState> db,
                                                       std::vector<std::string> keywords, std::string engine,
                                                       std::string target_domain, std::string frequency,
                                                       std::optional<std::string> locale);

/// `get_tracked_keywords`: every keyword, highest id first, with its latest and previous rank.
Result<std::vector<database::TrackedKeyword>> get_tracked_keywords(std::shared_ptr<database::DbState> db,
                                                                   std::optional<std::string> locale);

/// `remove_tracked_keyword`: the keyword and its history.
Result<void> remove_tracked_keyword(std::shared_ptr<database::DbState> db, std::int64_t id,
                                    std::optional<std::string> locale);

/// `toggle_tracked_keyword`: pauses or resumes scheduled checks; the schedule itself stays.
Result<void> toggle_tracked_keyword(std::shared_ptr<database::DbState> db, std::int64_t id, bool active,
                                    std::optional<std::string> locale);

/// `get_rank_history`: the snapshots of the last max(days, 1) days, oldest first.
Result<std::vector<database::RankSnapshot>> get_rank_history(std::shared_ptr<database::DbState> db,
                                                             std::int64_t keyword_id, std::int64_t days,
                                                             std::optional<std::string> locale);

/// `save_manual_rank`: a snapshot entered by hand (source "manual"), which reschedules the
/// keyword like any other. The position is -1 (not ranked) or 1 to 100; anything else is refused.
Result<void> save_manual_rank(std::shared_ptr<database::DbState> db, std::int64_t keyword_id, std::int64_t position,
                              std::string ranking_url, std::string title, std::optional<std::string> locale);

/// `run_rank_check`: one record per id, in order, its errors in the caller's language; never
/// fails once its arguments are read.
Result<std::vector<rank::RankCheckResult>> run_rank_check(platform::AppHandle app,
                                                          std::shared_ptr<database::DbState> db,
                                                          std::vector<std::int64_t> ids,
                                                          std::optional<std::string> locale);

}  // namespace tessaloom::commands
