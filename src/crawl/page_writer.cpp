/*
 * Drains the crawl's record queue into batches, stores them through the database on the runtime
 * pool, and builds the payloads of the page and progress events. page_writer gathers records and
 * calls flush_page_batch, which runs store_batch on the pool and waits for it, so the writer has
 * one batch in storage at a time while the queue fills behind it. Pages that cannot be stored are
 * reported on standard error and counted to `lost` rather than thrown. emit_crawl_progress stands
 * apart: its callers share one atomic timestamp that spaces out the events.
 */
#include "crawl/page_writer.hpp"

#include <fmt/format.h>

#include <exception>
#include <future>
#include <thread>

#include "base/log.hpp"
#include "crawl/log_target.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::crawl {
namespace {


// A clock set before 1970 gives 0, since a negative count cast to unsigned would become a huge
// time.
std::uint64_t now_unix_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The batch work, on the pool: one transaction. Records arrive fingerprinted by their workers.
void store_batch(const CrawlServices& services, std::vector<database::CrawlPageInsert>& batch,
                 const PagesLostFn& lost) {
    // Reports the whole batch as lost, for the cases where no insert was tried.
    auto fail_line = [&](const database::Failure& error) {
        print_stderr_line(fmt::format("ERROR: insert_pages_batch 失败，{} 条页面未落盘: {}", batch.size(), error.text));
        if (lost) lost(batch.size(), error);
    };
    const database::Failure no_database(database::FailureKind::io, std::string(database::kNotInitialisedText));
    if (!services.db) {
        fail_line(no_database);
        return;
    }
    auto conn = services.db->conn();
    if (!conn) {
        // Both cases carry the same text; the kind alone tells `lost` whether the database is
        // damaged or just not there.
        fail_line(services.db->damaged() ? database::Failure(database::FailureKind::corrupt, no_database.text)
                                         : no_database);
        return;
    }
    auto report = database::insert_pages_batch(*conn, batch);
    for (const auto& line : database::batch_failure_lines(report)) print_stderr_line(line);
    // In a partial failure `lost` gets the number of failed records but only the first one's
    // error.
    if (lost && !report.failed.empty()) lost(report.failed.size(), report.failed.front().error);
}

}  // namespace

json progress_payload(std::uint64_t crawled, std::uint64_t queue, std::string_view current_url) {
    return json(CrawlProgress{crawled, queue, std::string(current_url)});
}

json page_event_payload(const CrawlResult& r, std::int64_t task_id) {
    json j = crawl_result_json(r, false);
    j["task_id"] = task_id;
    return j;
}

void flush_page_batch(const CrawlServices& services, std::vector<database::CrawlPageInsert>& batch,
                      const PagesLostFn& lost) {
    if (batch.empty()) return;
    // Shared by this frame and the task, because the failure report below still needs the record
    // count.
    auto records = std::make_shared<std::vector<database::CrawlPageInsert>>(std::move(batch));
    batch.clear();
    batch.reserve(kPageBatchSize);
    // The task borrows `services` and `lost` by reference, which holds because done.get() keeps
    // this frame waiting until the task ends.
    auto done = runtime::spawn_with_future([&services, &lost, records] { store_batch(services, *records, lost); });
    std::string failure;
    try {
        done.get();
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    // An exception that escapes store_batch arrives through the future and counts the whole batch
    // as lost. It is not rethrown, so the writer goes on to its next batch.
    print_stderr_line(fmt::format("ERROR: insert_pages_batch 任务 panic，{} 条页面未落盘: {}", records->size(), failure));
    if (lost) lost(records->size(), database::Failure(failure));
}

void page_writer(const CrawlServices& services, runtime::Channel<database::CrawlPageInsert>& records,
                 const PagesLostFn& lost) {
    std::vector<database::CrawlPageInsert> batch;
    batch.reserve(kPageBatchSize);
    // A batch in hand holds at most a quarter of what the queue may: large records are stored
    // sooner, in smaller batches, rather than held twice over.
    const std::size_t batch_bytes_limit = records.byte_capacity() / 4;
    std::size_t batch_bytes = 0;
    auto take = [&](database::CrawlPageInsert record) {
        batch_bytes += page_record_bytes(record);
        batch.push_back(std::move(record));
    };
    // Tested after a record is added, so the last one may pass the byte limit: with a limit of 16
    // MB, a batch at 15 MB still takes a 3 MB record and is stored at 18 MB.
    auto full = [&] { return batch.size() >= kPageBatchSize || batch_bytes >= batch_bytes_limit; };
    auto store = [&] {
        flush_page_batch(services, batch, lost);
        batch_bytes = 0;
    };
    while (true) {
        auto record = records.recv_for(kPageBatchWindow);
        if (record) {
            take(std::move(*record));
            while (!full())
                if (auto more = records.try_recv()) take(std::move(*more));
                else break;
            if (full()) {
                store();
            } else {
                // Records arrive one by one from every worker; taking them in small heaps keeps
                // each worker's hand-off from waking this thread for one record.
                std::this_thread::sleep_for(kPageGatherPause);
            }
            continue;
        }
        // No record means either silence or a closed queue; finished() tells them apart.
        if (records.finished()) break;
        store();  // a quiet window: store what has gathered
    }
    store();
    log::debug(kLogTarget, "db writer finished");
}

void emit_crawl_progress(const EmitFn& emit, const ResultStore& results, const std::atomic<std::uint64_t>& queued,
                         std::atomic<std::uint64_t>& last_progress_ms, std::string_view current_url) {
    std::uint64_t now = now_unix_ms();
    std::uint64_t last = last_progress_ms.load();
    // The difference is signed because another worker may have stored a later time: now 1000
    // against last 1002 gives -2 and returns, where an unsigned difference would wrap and pass.
    // With last 1000, 1149 is too early and 1150 goes on.
    if (static_cast<std::int64_t>(now) - static_cast<std::int64_t>(last) < kProgressIntervalMs) return;
    // Of several workers that read the same `last`, one exchange succeeds and the others return
    // before taking the result store's lock in size().
    if (!last_progress_ms.compare_exchange_strong(last, now)) return;
    auto crawled = results.size();
    if (emit) emit("crawl-progress", progress_payload(crawled, queued.load(), current_url));
}

}  // namespace tessaloom::crawl
