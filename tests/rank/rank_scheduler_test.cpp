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

    // The next pass finds only the keyword that failed.
    EXPECT_TRUE(run_scheduler_pass(db, events.emitter(), timing, stop));
    ASSERT_EQ(engine.request_count(), 4u);
    EXPECT_TRUE(engine.requests()[3].query.starts_with("q=beta&"));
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

TEST_F(Scheduler, RetriesAFailedCheckEveryPassUntilItStoresASnapshot) {
    std::atomic<int> searches{0};
    engine.route("/search", [&](const HttpRequest&) {
        // A robot check for the first two passes, then the results.
        return HttpResponse::html(++searches <= 2 ? kRobotCheck : google_page({{"https://example.com/", "Home"}}));
    });
    const auto id = track("retry me");

    std::thread task([&] { run_rank_check_scheduler(db, events.emitter(), timing, stop); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (history(id).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Checked and rescheduled a day ahead: later passes leave it alone.
    std::this_thread::sleep_for(200ms);
    stop.cancel();
    task.join();

    EXPECT_EQ(history(id).size(), 1u);
    EXPECT_EQ(searches.load(), 3);
    EXPECT_EQ(listed(id).next_run_at, now + 86400);
    EXPECT_GE(events.count("rank-check-done"), 3u);
}

}  // namespace
