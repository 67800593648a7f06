#pragma once
// Tracked keywords: the check of one keyword (one plain HTTP GET of the engine's results page,
// always for region "CN" and language "zh-CN"), the search for the target domain in the parsed
// results, and the snapshot that records the outcome and reschedules the keyword.
//
// A failed check stores nothing, so the keyword stays due; a target that is simply not among
// the results stores position -1 and is rescheduled like any other result.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "database/db_state.hpp"
#include "rank/serp_parsers.hpp"

namespace tessaloom::rank {

inline constexpr std::string_view kTrackingLogTarget = "tessaloom::commands::tracking";

/// The outcome of checking one keyword; `success` is true exactly when a snapshot was stored.
struct RankCheckResult {
    std::int64_t keyword_id = 0;
    std::string keyword;  // empty when the keyword could not be read
    bool success = false;
    std::int64_t position = -1;  // >= 1, or -1: not found, or the check failed before searching
    std::string error;           // empty on success
};
void to_json(json& j, const RankCheckResult& r);

/// The host of a target as stored: trimmed, lower-cased, without scheme, path or "www." prefixes.
/// A port or user info stays.
std::string normalize_target_domain(std::string_view text);

/// Whether the host of `url` is the (normalised) target or one of its subdomains, "www." ignored;
/// international names are compared in their IDNA ASCII form.
bool domain_matches(std::string_view url, std::string_view target);

/// The first ten results (or all, when fewer) as a compact JSON array of
/// {"position":n,"title":…,"url":…}, positions from 1.
std::string serp_top10_json(const std::vector<SerpResult>& results);

/// Whether a rank typed by hand can be stored: -1 (not ranked) or a place from 1 to 100, the
/// deepest a results page lists.
constexpr bool is_valid_manual_rank(std::int64_t position) { return position == -1 || (position >= 1 && position <= 100); }

/// The pause between two checks: 8 to 14 whole seconds, uniformly, drawn afresh each time.
std::chrono::seconds rank_check_gap();

/// Checks one tracked keyword and stores its snapshot. Never fails as a whole: every failure is
/// carried in the record, in the language `locale` picks. A check that meets a robot check or
/// a failed request stores no snapshot but records the failure on the keyword, which then
/// waits longer before its next scheduled check (database::rank_check_backoff). The main
/// connection is held only for the lookup and for the stores, never across the request.
RankCheckResult check_tracked_keyword(database::DbState& db, std::int64_t id, std::string_view locale);

using EmitFn = std::function<void(std::string_view event, const json& payload)>;
/// Waits between two checks; the commands sleep rank_check_gap(), tests pass something quicker.
using PauseFn = std::function<void()>;

/// Checks the ids one after another, emitting rank-check-progress {done, total} after each and
/// pausing between two, then rank-check-done (also for no ids). One record per id, in order.
std::vector<RankCheckResult> run_rank_checks(database::DbState& db, const std::vector<std::int64_t>& ids,
                                             const EmitFn& emit, const PauseFn& pause, std::string_view locale);

}  // namespace tessaloom::rank
