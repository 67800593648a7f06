// The page writer's batches and the progress throttle.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>

#include "crawl/crawl_fixture.hpp"
#include "crawl/fingerprint.hpp"
#include "crawl/page_writer.hpp"
#include "database/crawl_queries.hpp"

namespace qv_test {
namespace {

using tessaloom::database::CrawlPageInsert;

// Runs page_writer on its own thread against a queue the test fills by hand. A test calls start(),
// sends records, then finish(): the future comes from std::async, so its destructor blocks until
// page_writer has returned.
struct PageWriterTest : CrawlFixture {
    // Rows in this fixture need an existing task, because the database enforces the foreign key.
    // The connection is given back when the lambda returns, before the writer asks for one.
    std::int64_t task = [this] {
        auto conn = db->conn();
        return tessaloom::database::insert_task(*conn, "http://site.test").value();
    }();
    tessaloom::runtime::Channel<CrawlPageInsert> queue{tessaloom::crawl::kPageRecordCapacity};
    std::future<void> writer;
    // Keeps counting across send() calls, so the addresses within one test never repeat.
    int next = 0;

    void start() {
        writer = std::async(std::launch::async, [this] { tessaloom::crawl::page_writer(services(), queue); });
    }
    // An ASSERT in a helper leaves only the helper; the test itself goes on and fails at its later
    // checks.
    void send(int n) {
        for (int i = 0; i < n; ++i) {
            CrawlPageInsert r;
            r.task_id = task;
            r.url = "http://site.test/p" + std::to_string(next++);
            r.status_code = 200;
            ASSERT_TRUE(queue.send(std::move(r)));
        }
    }
    // Closing the queue tells the writer that nothing more will come. After this returns without
    // failure the writer has ended, so the stored rows can be counted without polling.
    void finish() {
        queue.close();
        ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
    }
    // Waits up to `limit` for `n` stored rows; answers how long that took.
    std::chrono::milliseconds until_stored(std::int64_t n, std::chrono::milliseconds limit = 3s) {
        // Running out of time is no failure here, so callers check the row count themselves
        // afterwards.
        auto start = std::chrono::steady_clock::now();
        while (stored_pages() < n && std::chrono::steady_clock::now() - start < limit) std::this_thread::sleep_for(5ms);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
};

TEST_F(PageWriterTest, StoresFullBatchesAtOnceAndTheRestAfterAQuietWindow) {
    start();
    send(250);
    until_stored(200);
    EXPECT_EQ(stored_pages(), 200) << "two full batches first; the last 50 wait for 250 ms of silence";
    auto waited = until_stored(250);
    EXPECT_EQ(stored_pages(), 250);
    // The window is 250 ms, but part of it may have passed before this wait began, while the first
    // 200 rows were being stored and polled for. Hence the lower bound of 150 ms.
    EXPECT_GT(waited, 150ms);
    finish();
}

TEST_F(PageWriterTest, AStreamOfRecordsIsStoredOnlyInFullBatches) {
    start();
    // The twelve records take about 600 ms, more than two quiet windows. A timer started by the
    // first record and not restarted by later ones would have stored some by then.
    for (int i = 0; i < 12; ++i) {
        send(1);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(stored_pages(), 0) << "records 50 ms apart never leave a 250 ms window";
    until_stored(12);
    EXPECT_EQ(stored_pages(), 12);
    finish();
}

TEST_F(PageWriterTest, StoresWhatIsLeftWhenTheQueueCloses) {
    start();
    // Thirty records are less than a full batch and the close follows at once, so it is the close
    // that gets them stored.
    send(30);
    finish();
    EXPECT_EQ(stored_pages(), 30);
}

TEST_F(PageWriterTest, ReportsABatchTheDatabaseRefuses) {
    start();
    ::testing::internal::CaptureStderr();
    CrawlPageInsert orphan;
    orphan.task_id = 999;  // no such task: the foreign key refuses it
    orphan.url = "http://site.test/orphan";
    queue.send(orphan);
    // These two follow the orphan well within the quiet window. Both must still be stored, so a
    // refused record may not take its neighbours with it.
    send(2);
    finish();
    // Read only after the writer has ended, so its error line is already in the captured text.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: insert_pages_batch 失败，"), std::string::npos) << err;
    EXPECT_EQ(stored_pages(task), 2);
}

// Large records while the database is busy: the workers wait once the queue holds its bytes, the
// writer holds no more than a quarter of that in its batch, and every record is stored in the end.
TEST_F(PageWriterTest, LargeRecordsWaitWithinTheQueuesBytesAndAreAllStored) {
    // Forty records of a little over 8 KiB come to about 320 KiB, five times this room, so the
    // worker has to block.
    constexpr std::size_t kRoom = 64 * 1024;
    tessaloom::runtime::Channel<CrawlPageInsert> bounded{tessaloom::crawl::kPageRecordCapacity, kRoom,
                                                         tessaloom::crawl::page_record_bytes};
    constexpr int kRecords = 40;
    // Held in an optional so that the test can give the connection back midway with reset().
    std::optional<tessaloom::database::DbState::Slot> busy{db->conn()};  // the writer cannot store
    auto bounded_writer = std::async(std::launch::async, [&] { tessaloom::crawl::page_writer(services(), bounded); });
    std::atomic<int> sent{0};
    std::thread worker([&] {
        for (int i = 0; i < kRecords; ++i) {
            CrawlPageInsert r;
            r.task_id = task;
            r.url = "http://site.test/large" + std::to_string(i);
            r.status_code = 200;
            r.internal_links = "[\"" + std::string(8 * 1024, 'a') + "\"]";
            EXPECT_TRUE(bounded.send(std::move(r)));
            // Counted after send() returns, so a record still waiting for room is not included.
            ++sent;
        }
    });
    // Until the worker stops getting anything through.
    for (int last = -1, i = 0; i < 100 && sent.load() != last; ++i) {
        // The loop ends once two looks 100 ms apart find the same count, or after 100 rounds.
        // Starting `last` at -1 makes sure of at least one round.
        last = sent.load();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(sent.load(), kRecords);
    EXPECT_LE(bounded.bytes(), kRoom);
    EXPECT_GT(bounded.bytes(), kRoom / 2) << "the queue filled up to its bytes";
    // Records sent but no longer queued are with the writer. A quarter of 64 KiB is 16 KiB, about
    // two records, and the bound leaves room for one more.
    EXPECT_LE(sent.load() - static_cast<int>(bounded.size()), 3) << "the writer's batch takes a quarter: two of these";

    // The order matters: the writer needs the connection to make room, the worker needs that room
    // to finish, and closing before the join could refuse its last records.
    busy.reset();
    worker.join();
    bounded.close();
    ASSERT_EQ(bounded_writer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(stored_pages(task), kRecords);
}

TEST(FingerprintTest, SetsTheFingerprintAndTheTokenCountOnlyWhenThereAreTokens) {
    auto make = [](std::string body) {
        CrawlPageInsert r;
        // Stands for the count the parser left, and differs from the 40 and 12 tokens used below,
        // so an overwritten count shows.
        r.word_count = 77;
        r.html = "<html><body>" + body + "</body></html>";
        return r;
    };
    std::string many;
    for (int i = 0; i < 40; ++i) many += "token" + std::to_string(i) + " ";
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "tk" + std::to_string(i) + " ";

    auto r = make(many);
    tessaloom::crawl::apply_fingerprint(r);
    EXPECT_NE(r.simhash, 0);
    EXPECT_EQ(r.word_count, 40);
    EXPECT_TRUE(r.html.empty());

    // Twelve tokens are enough for a count but too few for a fingerprint, so simhash stays 0.
    r = make(twelve);
    tessaloom::crawl::apply_fingerprint(r);
    EXPECT_EQ(r.simhash, 0);
    EXPECT_EQ(r.word_count, 12);

    r = make("!!! ???");
    tessaloom::crawl::apply_fingerprint(r);
    EXPECT_EQ(r.simhash, 0);
    EXPECT_EQ(r.word_count, 77) << "no token: the parser's count stays";

    r = make("");
    // No HTML at all, unlike the case above, which still had its tags around the text.
    r.html.clear();
    tessaloom::crawl::apply_fingerprint(r);
    EXPECT_EQ(r.word_count, 77);
}

TEST(ProgressThrottleTest, LetsOneEventThroughPer150Ms) {
    EventLog events;
    tessaloom::crawl::ResultStore results;
    std::atomic<std::uint64_t> queued{4}, last{0};
    auto emit = events.emitter();
    auto progress = [&](const char* url) { tessaloom::crawl::emit_crawl_progress(emit, results, queued, last, url); };

    // Expectations follow the time that really passed, so a slow machine cannot fail this.
    auto t0 = std::chrono::steady_clock::now();
    progress("http://a");  // the first always goes out
    std::this_thread::sleep_for(100ms);
    // Normally false: 100 ms after the first event the second is held back. If the sleep overran,
    // "b" may have gone out and restarted the window, so nothing is expected of "c".
    bool b_due = std::chrono::steady_clock::now() - t0 >= 151ms;
    progress("http://b");
    std::this_thread::sleep_for(60ms);
    auto c_at = std::chrono::steady_clock::now();
    progress("http://c");
    auto sent = events.named("crawl-progress");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0]["current"], "http://a");
    if (!b_due && c_at - t0 >= 151ms) {
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].dump(), R"({"crawled":0,"queue":4,"current":"http://c"})");
    }

    // Many workers at the same moment: exactly one wins. They are released together; a machine too
    // busy to run them within one window can fairly let a second one through.
    events.clear();
    // Longer than the 150 ms window, so the earlier events cannot hold back the race.
    std::this_thread::sleep_for(160ms);
    // Sixteen racers and this thread: none gets past the latch until the last of the 17 arrives.
    std::latch start{17};
    std::vector<std::thread> racers;
    for (int i = 0; i < 16; ++i)
        racers.emplace_back([&] {
            start.arrive_and_wait();
            progress("http://race");
        });
    const auto released = std::chrono::steady_clock::now();
    start.arrive_and_wait();
    for (auto& t : racers) t.join();
    // Runs from before the release until after the last join, so it covers each racer's call.
    // Below 150 ms, no second window can have opened between them.
    const auto spread = std::chrono::steady_clock::now() - released;
    const auto raced = events.named("crawl-progress").size();
    EXPECT_GE(raced, 1u);
    if (spread < 150ms) {
        EXPECT_EQ(raced, 1u);
    }
}

}  // namespace
}  // namespace qv_test
