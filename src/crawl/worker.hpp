#pragma once
// The crawl worker: takes one job at a time from its own queue and carries it through the page
// limit, cancel and pause, the host permit, robots.txt, the fetch with its retries, the
// content-type and resume filters, the page's event, its hand-off to the writer, the results,
// and the queuing of the page's new links one level deeper.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "crawl/crawl_state.hpp"

namespace tessaloom::crawl {

struct WorkerContext {
    std::size_t index = 0;
    std::string user_agent;
    std::shared_ptr<runtime::Channel<CrawlJob>> queue;
    std::shared_ptr<CrawlShared> shared;
    CrawlSettings settings;
    CrawlServices services;
};

/// Runs until the worker's queue is closed and drained, or until it takes a job after the page
/// limit was reached or the crawl was cancelled (that job is dropped). A job that fails in an
/// unexpected way is logged and given up; its accounting is finished all the same.
void crawl_worker(const WorkerContext& context);

/// robots.txt of `origin` (GET origin + "/robots.txt" within `timeout`). A 4xx answer or another
/// status without a file (redirects that lead nowhere included) gives empty rules: everything is
/// allowed. A 5xx answer, no answer in time, no connection or a body that could not be read is the
/// error why: the origin's pages must not be fetched until robots.txt can be read.
Result<net::RobotsRules> fetch_robots_rules(std::string_view origin, std::string_view user_agent,
                                            const net::Client& client, std::chrono::milliseconds timeout);

/// The pause before retry `attempt` (1 to 3): 800, 1,600 or 3,200 ms plus up to half again.
std::chrono::milliseconds retry_delay(unsigned attempt, std::uint64_t random);

}  // namespace tessaloom::crawl
