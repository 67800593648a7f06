// The scheduler with short test intervals: which keywords a pass checks, its log lines and its
// event, and the retry of a failed check in the next pass.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/log.hpp"
#include "database/db_fixture.hpp"
#include "rank/scheduler.hpp"
#include "rank/tracking_fixture.hpp"
#include "runtime/cancel.hpp"

using namespace qv_test;
using namespace tessaloom::rank;
using namespace std::chrono_literals;

namespace {

struct Scheduler : TrackingFixture {
    tessaloom::runtime::CancelToken stop;
    int gaps = 0;
    SchedulerTiming timing{.first_delay = 10ms, .period = 50ms, .gap = [this] {
                               ++gaps;
                               return std::chrono::milliseconds(1);
                           }};
};

TEST_F(Scheduler, APassChecksTheDueKeywordsInIdOrderAndSaysDoneOnce) {
    serve(google_page({{"https://a.test/", "A"}, {"https://www.example.com/", "Home"}}));
    const auto a = track("alpha");
    const auto b = track("beta", "bing", "weekly");
    const auto c = track("gamma");
    const auto paused = track("paused");
    const auto manual = track("by hand", "google", "manual");
    const auto later = track("later");
    sql("UPDATE tracked_keywords SET active = 0 WHERE id = " + std::to_string(paused));
    sql("UPDATE tracked_keywords SET next_run_at = " + std::to_string(now + 1) + " WHERE id = " + std::to_string(later));

    LogCapture log("tessaloom::commands::tracking=debug");
    EXPECT_TRUE(run_scheduler_pass(db, events.emitter(), timing, stop));

    ASSERT_EQ(engine.request_count(), 3u);
    EXPECT_TRUE(engine.requests()[0].query.starts_with("q=alpha&"));
    EXPECT_TRUE(engine.requests()[1].query.starts_with("q=beta&"));
    EXPECT_TRUE(engine.requests()[2].query.starts_with("q=gamma&"));
    EXPECT_EQ(gaps, 2);
    const auto text = log.text();
    for (auto id : {a, c})
        EXPECT_NE(text.find("rank check kw#" + std::to_string(id) + " success=true position=2"), std::string::npos) << text;
    // The Bing check read a Google page: no results, so it failed and stays due.
    EXPECT_NE(text.find("rank check kw#" + std::to_string(b) + " success=false position=-1"), std::string::npos) << text;
    EXPECT_EQ(events.all().size(), 1u);
    EXPECT_EQ(events.count("rank-check-done"), 1u);
    for (auto id : {paused, manual, later}) EXPECT_TRUE(history(id).empty()) << id;

    // The keyword that failed waits one interval before its retry; then it is due again, beside
    // the one that was not yet due at the first pass.
    EXPECT_TRUE(run_scheduler_pass(db, events.emitter(), timing, stop));
    EXPECT_EQ(engine.request_count(), 3u);
    now += 600;
    EXPECT_TRUE(run_scheduler_pass(db, events.emitter(), timing, stop));
    ASSERT_EQ(engine.request_count(), 5u);
    EXPECT_TRUE(engine.requests()[3].query.starts_with("q=beta&"));
    EXPECT_TRUE(engine.requests()[4].query.starts_with("q=later&"));
}

TEST_F(Scheduler, NothingDueMeansNoRequestNoEventNoLogLine) {
    LogCapture log("trace");
    EXPECT_TRUE(run_scheduler_pass(db, events.emitter(), timing, stop));
    tessaloom::database::DbState unreachable((dir / "missing" / "folder" / "crawler.db").string());
    EXPECT_TRUE(run_scheduler_pass(unreachable, events.emitter(), timing, stop));
    EXPECT_EQ(engine.request_count(), 0u);
    EXPECT_TRUE(events.all().empty());
    EXPECT_EQ(log.text().find("rank check"), std::string::npos);
}

TEST(RankCheckBackoff, DoublesFromTheIntervalUpToOneDay) {
    const std::int64_t expected[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 76800, 86400, 86400};
    for (std::int64_t n = 1; n <= 10; ++n) EXPECT_EQ(tessaloom::database::rank_check_backoff(n), expected[n - 1]) << n;
    EXPECT_EQ(tessaloom::database::rank_check_backoff(1'000'000), 86400);
}

// A keyword that meets a robot check is not asked again every pass: each failure in a row
// doubles its wait, and its row says what happened and when, until a check stores a snapshot.
TEST_F(Scheduler, BacksOffAfterEachRobotCheckUntilASnapshotIsStored) {
    bool blocked = true;
    engine.route("/search", [&](const HttpRequest&) {
        return HttpResponse::html(blocked ? kRobotCheck : google_page({{"https://example.com/", "Home"}}));
    });
    const auto id = track("retry me");
    const std::int64_t start = now;

    // Passes every 600 s for four hours of the fake clock: checks only when the wait is over.
    std::vector<std::int64_t> checked_at;
    for (std::size_t requests = 0; now <= start + 4 * 3600; now += 600) {
        EXPECT_TRUE(run_scheduler_pass(db, events.emitter(), timing, stop));
        if (engine.request_count() > requests) {
            requests = engine.request_count();
            checked_at.push_back(now - start);
            const auto k = listed(id);
            EXPECT_EQ(k.failures, static_cast<std::int64_t>(requests));
            EXPECT_EQ(k.last_error_kind, "blocked");
            EXPECT_EQ(k.last_error_at, now);
            EXPECT_EQ(k.next_run_at, now + tessaloom::database::rank_check_backoff(k.failures));
        }
    }
    EXPECT_EQ(checked_at, (std::vector<std::int64_t>{0, 600, 1800, 4200, 9000}));
    EXPECT_TRUE(history(id).empty());

    // Once the page shows results the snapshot is stored and the failure forgotten.
    blocked = false;
    now = listed(id).next_run_at;
    EXPECT_TRUE(run_scheduler_pass(db, events.emitter(), timing, stop));
    EXPECT_EQ(history(id).size(), 1u);
    const auto k = listed(id);
    EXPECT_EQ(k.failures, 0);
    EXPECT_EQ(k.last_error_kind, "");
    EXPECT_EQ(k.last_error_at, 0);
    EXPECT_EQ(k.next_run_at, now + 86400);
}

// The program's own loop keeps passing on its timer and checks the keyword once it is due.
TEST_F(Scheduler, TheLoopPassesUntilStopped) {
    serve(google_page({{"https://example.com/", "Home"}}));
    const auto id = track("loop");
    std::thread task([&] { run_rank_check_scheduler(db, events.emitter(), timing, stop); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (history(id).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms);
    stop.cancel();
    task.join();
    EXPECT_EQ(history(id).size(), 1u);
    EXPECT_EQ(engine.request_count(), 1u);
    EXPECT_EQ(listed(id).next_run_at, now + 86400);
}

}  // namespace
