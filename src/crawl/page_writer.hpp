#pragma once
// The crawl's page writer and its progress events.
//
// Workers hand every new page to the writer through the page-record queue, bounded in records and
// in bytes; the writer gathers up to 100 records (fewer when they are large), or whatever arrived
// before 250 ms of silence, and stores them in one transaction on the runtime's pool. It takes
// what has arrived at most every 20 ms. The queue's fullness is the crawl's only back-pressure.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/crawl_state.hpp"

namespace tessaloom::crawl {

inline constexpr std::size_t kPageBatchSize = 100;
inline constexpr std::chrono::milliseconds kPageBatchWindow{250};
inline constexpr std::chrono::milliseconds kPageGatherPause{20};
inline constexpr std::int64_t kProgressIntervalMs = 150;

/// Told of pages a batch could not store: how many, and why (the storage failure).
using PagesLostFn = std::function<void(std::size_t pages, const database::Failure& error)>;

/// Stores records until `records` is closed and drained, then stores what is left and returns.
/// Every page that could not be stored is reported to `lost`.
void page_writer(const CrawlServices& services, runtime::Channel<database::CrawlPageInsert>& records,
                 const PagesLostFn& lost = {});

/// Stores `batch` (leaving it empty) in one insert under the main connection. Failures are
/// reported on standard error and to `lost`; the batch is not retried.
void flush_page_batch(const CrawlServices& services, std::vector<database::CrawlPageInsert>& batch,
                      const PagesLostFn& lost = {});

/// Emits crawl-progress unless another one went out less than 150 ms ago (over all workers of
/// the crawl): the first caller after the window wins, a caller that loses emits nothing.
void emit_crawl_progress(const EmitFn& emit, const ResultStore& results, const std::atomic<std::uint64_t>& queued,
                         std::atomic<std::uint64_t>& last_progress_ms, std::string_view current_url);

/// The crawl-progress payload.
json progress_payload(std::uint64_t crawled, std::uint64_t queue, std::string_view current_url);

/// The crawl-page payload: the page record in its own key order without its audit, then the
/// crawl's task id. The window keeps every row of a crawl, so each row carries only what the grid
/// and its panels show; a page's audit is read from storage when the page is selected.
json page_event_payload(const CrawlResult& record, std::int64_t task_id);

}  // namespace tessaloom::crawl
