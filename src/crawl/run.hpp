#pragma once
// One crawl from its resolved settings to its answer: the task row, the queues, the page writer,
// the workers and the dispatcher, the wait, and the orderly end.
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "crawl/crawl_args.hpp"
#include "crawl/crawl_state.hpp"

namespace tessaloom::crawl {

/// Runs one crawl of the resolved `settings` (resolve_settings) to its end and answers the
/// records of this run in the order workers finished them, or the error that refused the crawl.
Result<std::shared_ptr<ResultStore>> run_crawl(const CrawlServices& services, CrawlSettings settings);

/// Deals the frontier's jobs to the worker queues strictly in turn until the frontier is closed
/// and drained.
void crawl_dispatcher(runtime::Channel<CrawlJob>& frontier,
                      const std::vector<std::shared_ptr<runtime::Channel<CrawlJob>>>& worker_queues);

}  // namespace tessaloom::crawl
