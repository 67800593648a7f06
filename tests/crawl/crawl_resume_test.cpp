// Crawls that were interrupted and then continued: the continued task must end holding exactly
// what an uninterrupted crawl of the same site stores, each page once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <set>
#include <thread>

#include "crawl_fixture.hpp"
#include "loopback_site.hpp"

namespace qv_test {
namespace {

struct CrawlResumeTest : CrawlFixture {
    LoopbackSite site{server};

    std::set<std::string> stored_urls(std::int64_t task) {
        auto conn = db->conn();
        return task_urls(*conn, task);
    }

    std::string integrity() {
        auto conn = db->conn();
        auto st = conn->prepare("PRAGMA integrity_check");
        if (!st || !st->step().value_or(false)) return "no answer";
        return st->text(0).value_or("unreadable");
    }

    /// Starts the crawl in a process of its own (continuing `resume` when it is not 0).
    pid_t start_child(std::int64_t resume = 0) {
        std::vector<std::string> words{QV_CRAWL_CHILD, (dir / "data" / "crawler.db").string(), server.url("/"), "4"};
        if (resume != 0) words.push_back(std::to_string(resume));
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }

    /// Waits until the task holds at least `pages` committed pages, then kills the process as
    /// the system does: no handler runs, nothing is flushed.
    void kill_when_stored(pid_t pid, std::int64_t task, std::int64_t pages) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (stored_pages(task) < pages && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the crawl ended before it was killed";
    }

    /// Crawls the whole site without interruption into a task of its own.
    std::set<std::string> uninterrupted() {
        auto a = args("/");
        a.concurrency = 3;
        auto r = crawl(a);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        EXPECT_EQ(finished(newest_task()), 1);
        return stored_urls(newest_task());
    }
};

// Cancel as the header menu's New does, once the crawl has fetched `n` pages. One worker, so the
// crawl stops with exactly those pages stored and the rest of its frontier lost with it.
TEST_F(CrawlResumeTest, ContinueAfterCancelStoresWhatAnUninterruptedCrawlStores) {
    const std::set<std::string> full = uninterrupted();
    ASSERT_EQ(full.size(), LoopbackSite::kPages);
    const std::size_t cases[] = {1, 50, full.size() - 1};
    for (std::size_t n : cases) {
        SCOPED_TRACE("cancelled after " + std::to_string(n) + " pages");
        events.clear();
        site.cancel_after(n);
        auto a = args("/");
        a.concurrency = 1;
        auto first = crawl(a);
        ASSERT_TRUE(first) << first.error();
        const std::int64_t task = newest_task();
        ASSERT_EQ(stored_urls(task).size(), n);
        ASSERT_EQ(first->size(), n);
        EXPECT_EQ(finished(task), 0) << "a cancelled crawl stopped short";

        site.cancel_after(0);
        events.clear();
        a.concurrency = 3;
        a.resume_task_id = task;
        const std::size_t requests_before = server.request_count();
        auto resumed = crawl(a);
        ASSERT_TRUE(resumed) << resumed.error();
        // The stored pages' links lead to the rest: only the pages not stored are fetched, with
        // robots.txt, the start page and the moved page's old address.
        const std::size_t requests = server.request_count() - requests_before;
        EXPECT_LE(requests, full.size() - n + 3);
        RecordProperty("continue_requests_after_" + std::to_string(n) + "_pages", static_cast<int>(requests));
        EXPECT_EQ(stored_urls(task), full);
        EXPECT_EQ(finished(task), 1);
        EXPECT_EQ(count_rows("SELECT COUNT(*) - COUNT(DISTINCT url) FROM crawl_pages WHERE task_id = " +
                             std::to_string(task)),
                  0);
        // Only the pages the interrupted run had not stored are new: none is answered or shown twice.
        EXPECT_EQ(resumed->size(), full.size() - n);
        EXPECT_EQ(events.named("crawl-page").size(), full.size() - n);
        std::set<std::string> answered;
        for (const auto& r : *resumed) EXPECT_TRUE(answered.insert(r.url).second) << r.url;
    }
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_tasks"), 4);
}

// The program killed twice in the middle of a crawl (after its first committed batches, and again
// while continuing), then continued to the end, each time in a new process.
TEST_F(CrawlResumeTest, ContinueAfterTheProgramWasKilledStoresEveryPageOnce) {
    const std::set<std::string> full = uninterrupted();
    ASSERT_EQ(full.size(), LoopbackSite::kPages);
    site.slow_down(15ms);  // so that the kills land mid-crawl

    pid_t pid = start_child();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (newest_task() == 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const std::int64_t task = newest_task();
    ASSERT_NE(task, 1);
    kill_when_stored(pid, task, 100);
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(finished(task), 0) << "a killed crawl stopped short";
    const std::int64_t after_first_kill = stored_pages(task);
    ASSERT_LT(after_first_kill, static_cast<std::int64_t>(full.size()));

    kill_when_stored(start_child(task), task, after_first_kill + 60);
    EXPECT_EQ(integrity(), "ok");
    const std::int64_t after_second_kill = stored_pages(task);
    ASSERT_LT(after_second_kill, static_cast<std::int64_t>(full.size()));

    pid = start_child(task);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(finished(task), 1);
    EXPECT_EQ(stored_urls(task), full);
    EXPECT_EQ(count_rows("SELECT COUNT(*) - COUNT(DISTINCT url) FROM crawl_pages WHERE task_id = " +
                         std::to_string(task)),
              0);
    RecordProperty("stored_after_first_kill", static_cast<int>(after_first_kill));
    RecordProperty("stored_after_second_kill", static_cast<int>(after_second_kill));
    RecordProperty("stored_after_continue", static_cast<int>(stored_pages(task)));
    RecordProperty("stored_uninterrupted", static_cast<int>(full.size()));
}

}  // namespace
}  // namespace qv_test
