#pragma once
// The rank-check scheduler: one background task for the life of the process. 30 s after start it
// checks every tracked keyword that is due (active, not "manual", next_run_at passed), one after
// another with 8 to 14 s between two checks, tells the interface with rank-check-done when the
// pass had work, and starts the next pass 600 s after the previous one ended. Because the next
// check time is stored, checks that fell due while the program was closed are made up at once.
#include <chrono>
#include <functional>
#include <memory>

#include "database/db_state.hpp"
#include "platform/app.hpp"
#include "rank/tracking.hpp"
#include "runtime/cancel.hpp"

namespace tessaloom::rank {

struct SchedulerTiming {
    std::chrono::milliseconds first_delay = std::chrono::seconds(30);  // start to first pass
    std::chrono::milliseconds period = std::chrono::seconds(600);      // end of a pass to the next
    /// Between two checks of a pass.
    std::function<std::chrono::milliseconds()> gap = [] { return rank_check_gap(); };
};

/// One pass: the keywords due now, in ascending id order, each checked and logged at debug
/// level; rank-check-done after a pass that had keywords. A database that cannot be opened or a
/// failed query makes an empty pass. False when `stop` ended it early.
bool run_scheduler_pass(database::DbState& db, const EmitFn& emit, const SchedulerTiming& timing,
                        runtime::CancelToken& stop);

/// Passes until `stop` is cancelled (tests); the program's own scheduler is never stopped.
void run_rank_check_scheduler(database::DbState& db, const EmitFn& emit, const SchedulerTiming& timing,
                              runtime::CancelToken& stop);

/// The program's scheduler task, started once by the setup hook after the database state is
/// registered. Never returns.
void rank_check_scheduler(platform::AppHandle app);

}  // namespace tessaloom::rank
