/*
 * Repeats passes over the tracked keywords that are due, with a delay before the first pass and a
 * period after each. A pass reads the due ids once, checks them one by one with a gap between, and
 * then emits an event. The waits go through the cancel token, so a stop cuts them short; the
 * application's entry point passes a token that it never cancels.
 */
#include "rank/scheduler.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/localized.hpp"
#include "base/log.hpp"
#include "database/tracking_queries.hpp"

namespace tessaloom::rank {
namespace {

std::vector<std::int64_t> due_ids(database::DbState& db) {
    auto conn = db.conn();
    if (!conn) return {};
    auto due = database::due_keyword_ids(*conn);
    if (!due) return {};
    std::sort(due->begin(), due->end());
    return std::move(*due);
}

}  // namespace

bool run_scheduler_pass(database::DbState& db, const EmitFn& emit, const SchedulerTiming& timing,
                        runtime::CancelToken& stop) {
    const std::vector<std::int64_t> ids = due_ids(db);  // read once: keywords added meanwhile wait
    if (ids.empty()) return !stop.cancelled();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const RankCheckResult result = check_tracked_keyword(db, ids[i], kDefaultLocale);
        log::debug(kTrackingLogTarget, "rank check kw#{} success={} position={}", ids[i], result.success,
                   result.position);
        // Gaps fall between checks only: three ids mean two waits. A stop during one returns
        // before the event below.
        if (i + 1 < ids.size() && !stop.sleep_for(timing.gap())) return false;
    }
    emit("rank-check-done", nullptr);
    // A stop during the last check still lets the event go out, but ends the caller's loop.
    return !stop.cancelled();
}

void run_rank_check_scheduler(database::DbState& db, const EmitFn& emit, const SchedulerTiming& timing,
                              runtime::CancelToken& stop) {
    if (!stop.sleep_for(timing.first_delay)) return;
    // The period starts when a pass ends: with 600 s and a pass of 40 s, the next begins 640 s
    // after that one began.
    while (run_scheduler_pass(db, emit, timing, stop) && stop.sleep_for(timing.period)) {
    }
}

void rank_check_scheduler(platform::AppHandle app) {
    auto db = app.state<database::DbState>();
    if (!db) return;  // the setup hook registers the state before it starts this task
    runtime::CancelToken never_cancelled;
    run_rank_check_scheduler(
        *db, [app](std::string_view event, const json& payload) { app.emit(event, payload); }, SchedulerTiming{},
        never_cancelled);
}

}  // namespace tessaloom::rank
