/*
 * Exercises the tracked-keyword queries against an SQLite database from the fixture, with time
 * under the tests' control. Keywords and snapshots go in through the query functions. Their effect
 * is read back through the list, due and history queries, with plain row counts where rows must
 * not appear or vanish. The fixture's `now` is the shared state: a test that moves it changes
 * which keywords count as due and where the history window begins.
 */
#include "database/tracking_queries.hpp"

#include <algorithm>
#include <limits>

#include "base/clock.hpp"
#include "db_fixture.hpp"

using namespace qv_test;

namespace {

// In seconds, and fixed, so that expected times such as kT + 86400 are exact.
constexpr std::int64_t kT = 1'700'000'000;

struct Tracking : DbFixture {
    std::int64_t now = kT;
    void SetUp() override {
        DbFixture::SetUp();
        // The lambda reads `now` at each call, so a test that assigns the field needs no new
        // clock.
        set_clock_for_tests([this] { return now; });
    }
    // The clock holds a pointer to this fixture and must be dropped before the fixture is
    // destroyed.
    void TearDown() override { set_clock_for_tests({}); }
    // The domain is fixed, so two calls with the same keyword and engine name the same row,
    // whatever their frequency.
    std::int64_t add(const char* kw, const char* freq = "daily", const char* engine = "google") {
        return insert_tracked_keyword(conn(), kw, engine, "a.test", freq).value();
    }
    bool due(std::int64_t id) {
        auto ids = due_keyword_ids(conn()).value();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // An unknown id is reported as a failure and yields a default record, so the calling test runs
    // on.
    TrackedKeyword listed(std::int64_t id) {
        // The result needs a name: before C++23, a temporary behind value() in the loop header
        // would be gone before the first pass.
        auto all = list_tracked_keywords(conn());
        for (auto& k : all.value())
            if (k.id == id) return k;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
};

}  // namespace

TEST_F(Tracking, SameTripleGivesOneRow) {
    const std::int64_t id = add("seo");
    EXPECT_EQ(add("seo", "weekly"), id);  // the stored frequency stays
    EXPECT_NE(add("seo", "daily", "bing"), id);
    EXPECT_NE(insert_tracked_keyword(conn(), "seo", "google", "b.test", "daily").value(), id);
    // Four inserts, one of them a repeat: seo on google and on bing for a.test, and seo on google
    // for b.test.
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM tracked_keywords"), 3);
    auto k = listed(id);
    EXPECT_EQ(k.frequency, "daily");
    EXPECT_EQ(k.created_at, std::to_string(kT));
    EXPECT_TRUE(k.active);
    auto ref = tracked_keyword_by_id(conn(), id).value();
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->keyword + "|" + ref->engine + "|" + ref->target_domain, "seo|google|a.test");
    // An unknown id is an empty optional inside a successful result, not an error.
    EXPECT_FALSE(tracked_keyword_by_id(conn(), 9999).value());
}

TEST_F(Tracking, LatestAndPreviousSnapshot) {
    const std::int64_t id = add("seo");
    auto k = listed(id);
    // Before the first snapshot both positions read -2; after one snapshot the previous position
    // still does.
    EXPECT_EQ(std::tie(k.latest_position, k.latest_url, k.latest_checked_at, k.prev_position),
              std::make_tuple(std::int64_t{-2}, std::string(), std::int64_t{0}, std::int64_t{-2}));

    ASSERT_TRUE(insert_rank_snapshot(conn(), id, 100, 7, "https://a.test/1", "t", "auto", "[]"));
    k = listed(id);
    EXPECT_EQ(k.latest_position, 7);
    EXPECT_EQ(k.prev_position, -2);

    // Inserted out of time order on purpose. By time, then id, newest first, the positions are 2,
    // 3, 5, 7, so 2 is the latest and 3 the previous.
    ASSERT_TRUE(insert_rank_snapshot(conn(), id, 300, 3, "https://a.test/3", "t", "auto", "[]"));
    ASSERT_TRUE(insert_rank_snapshot(conn(), id, 200, 5, "https://a.test/2", "t", "auto", "[]"));
    ASSERT_TRUE(insert_rank_snapshot(conn(), id, 300, 2, "https://a.test/tie", "t", "manual", "[]"));  // tie: higher id
    k = listed(id);
    EXPECT_EQ(k.latest_position, 2);
    EXPECT_EQ(k.latest_url, "https://a.test/tie");
    EXPECT_EQ(k.latest_checked_at, 300);
    EXPECT_EQ(k.prev_position, 3);
}

TEST_F(Tracking, SchedulingTable) {
    struct Case {
        const char* frequency;
        std::int64_t checked_at;
        std::int64_t next;  // next_run_at after the snapshot
    };
    // The last row would pass the largest value by 86390 seconds and has to stop at it; a wrapped
    // sum would be negative and due at once.
    const Case cases[] = {
        {"daily", kT, kT + 86400},
        {"weekly", kT, kT + 604800},
        {"manual", kT, kNeverDue},
        {"Daily", kT, kNeverDue},  // exact, case-sensitive
        {"daily", std::numeric_limits<std::int64_t>::max() - 10, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        now = kT;
        // The check time is part of the keyword because two rows are "daily"; with equal names the
        // second insert would return the first row, already rescheduled.
        const std::int64_t id = insert_tracked_keyword(conn(), std::string("kw-") + c.frequency +
                                                       std::to_string(c.checked_at), "google", "a.test", c.frequency)
                                    .value();
        EXPECT_EQ(due(id), std::string(c.frequency) != "manual") << c.frequency;  // new: due at once
        ASSERT_TRUE(insert_rank_snapshot(conn(), id, c.checked_at, 1, "", "", "auto", "[]"));
        EXPECT_EQ(listed(id).next_run_at, c.next) << c.frequency;
        // Leaves the rows whose next run the clock is not moved to: the never-due ones and the
        // clamped one.
        if (c.next == kNeverDue || c.next < 0 || c.checked_at != kT) continue;
        // The due time itself counts: a daily keyword is not due at kT + 86399 and is due at kT +
        // 86400.
        now = c.next - 1;
        EXPECT_FALSE(due(id)) << c.frequency;
        now = c.next;
        EXPECT_TRUE(due(id)) << c.frequency;
    }
}

TEST_F(Tracking, PausedIsNeverDueAndManualSnapshotPostpones) {
    const std::int64_t daily = add("daily kw");
    const std::int64_t manual = add("manual kw", "manual");
    EXPECT_TRUE(due(daily));
    EXPECT_FALSE(due(manual));

    ASSERT_TRUE(set_tracked_keyword_active(conn(), daily, false));
    EXPECT_FALSE(due(daily));
    EXPECT_FALSE(listed(daily).active);
    now = kT + 10 * 86400;
    EXPECT_FALSE(due(daily));
    ASSERT_TRUE(set_tracked_keyword_active(conn(), daily, true));
    EXPECT_TRUE(due(daily));  // its time has long passed
    // Changing an unknown id succeeds without touching a row.
    EXPECT_TRUE(set_tracked_keyword_active(conn(), 9999, true));

    // A result entered by hand reschedules from its own time.
    ASSERT_TRUE(insert_rank_snapshot(conn(), daily, now, 4, "", "", "manual", "[]"));
    EXPECT_FALSE(due(daily));
    ASSERT_TRUE(insert_rank_snapshot(conn(), manual, now, 4, "", "", "manual", "[]"));
    EXPECT_EQ(listed(manual).next_run_at, kNeverDue);
}

TEST_F(Tracking, DeletedKeywordTakesItsHistoryAndRefusesSnapshots) {
    const std::int64_t id = add("seo");
    const std::int64_t other = add("other");
    ASSERT_TRUE(insert_rank_snapshot(conn(), id, kT, 1, "", "", "auto", "[]"));
    // The second keyword's snapshot shows that the delete takes one history and not the whole
    // table.
    ASSERT_TRUE(insert_rank_snapshot(conn(), other, kT, 1, "", "", "auto", "[]"));
    ASSERT_TRUE(delete_tracked_keyword(conn(), id));
    EXPECT_TRUE(delete_tracked_keyword(conn(), 9999));
    EXPECT_TRUE(rank_history_since(conn(), id, 30).value().empty());
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM rank_snapshots"), 1);

    auto r = insert_rank_snapshot(conn(), id, kT, 1, "", "", "auto", "[]");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM rank_snapshots"), 1);
}

TEST_F(Tracking, FailedDeleteKeepsTheHistory) {
    const std::int64_t id = add("seo");
    ASSERT_TRUE(insert_rank_snapshot(conn(), id, kT, 1, "", "", "auto", "[]"));
    // The trigger refuses the keyword's own row, so a delete that had already removed the
    // snapshots must bring them back.
    ASSERT_TRUE(conn().exec("CREATE TRIGGER keep BEFORE DELETE ON tracked_keywords BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    auto r = delete_tracked_keyword(conn(), id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "kept");
    EXPECT_EQ(rank_history_since(conn(), id, 1).value().size(), 1u);
}

TEST_F(Tracking, HistoryWindow) {
    const std::int64_t id = add("seo");
    // Ages one second either side of the one-day and seven-day limits. Each is stored as the URL,
    // so the lists below read as ages.
    for (std::int64_t ago : {0, 86399, 86400, 86401, 604800, 604801})
        ASSERT_TRUE(insert_rank_snapshot(conn(), id, kT - ago, 1, std::to_string(ago), "", "auto", "[]"));
    auto urls = [&](std::int64_t days) {
        std::vector<std::string> out;
        auto list = rank_history_since(conn(), id, days);
        for (auto& s : list.value()) out.push_back(s.ranking_url);
        return out;
    };
    const std::vector<std::string> last_day{"86400", "86399", "0"};  // inclusive, oldest first
    EXPECT_EQ(urls(1), last_day);
    // Zero and negative day counts are treated as one day.
    EXPECT_EQ(urls(0), last_day);
    EXPECT_EQ(urls(-5), last_day);
    EXPECT_EQ(urls(7), (std::vector<std::string>{"604800", "86401", "86400", "86399", "0"}));
    EXPECT_EQ(urls(std::numeric_limits<std::int64_t>::max()).size(), 6u);  // saturates instead of overflowing
}
