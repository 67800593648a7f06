#pragma once
// One crawl from its start URL to its answer: argument resolution, the task row, the queues, the
// page writer, the workers and the dispatcher, the wait, and the orderly end.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "crawl/crawl_state.hpp"

namespace tessaloom::crawl {

/// The arguments of crawl_url as the interface sends them (absent members are nullopt).
struct CrawlArgs {
    std::string url;
    std::optional<std::uint64_t> max_depth;
    std::optional<std::uint64_t> max_pages;
    std::optional<std::uint64_t> concurrency;
    std::optional<std::uint64_t> per_host;
    std::optional<std::int64_t> resume_task_id;
    std::optional<bool> use_js_render;
    std::optional<std::string> render_mode;
    std::optional<std::string> locale;
    std::optional<std::vector<std::string>> keywords;
};

/// The start URL as the crawl uses it: trimmed; an "http://" or "https://" scheme in any letter
/// case is kept (written in lower case), anything else gets "https://" in front.
std::string normalize_start_url(std::string_view url);

/// The address a crawl starts from: the normalised start text read as a browser reads it,
/// without fragment; refused, with a text in the crawl's language, when the text names another
/// scheme (ftp:, file:, javascript:, data:), is no valid address (a bad port, no host) or names
/// a non-page file.
Result<std::string> start_address(std::string_view url, std::string_view locale);

/// Resolves everything but the start URL and the task: limits (0 or absent: unlimited),
/// concurrency (absent, 0 or above 200: 5), per-host permits (absent, 0 or above 200: four
/// times the concurrency), render mode, locale and keywords.
CrawlSettings resolve_settings(const CrawlArgs& args);

/// Runs one crawl to its end and answers the records of this run in the order workers finished
/// them, or the error that refused the crawl.
Result<std::shared_ptr<ResultStore>> run_crawl(const CrawlServices& services, const CrawlArgs& args);

/// Deals the frontier's jobs to the worker queues strictly in turn until the frontier is closed
/// and drained.
void crawl_dispatcher(runtime::Channel<CrawlJob>& frontier,
                      const std::vector<std::shared_ptr<runtime::Channel<CrawlJob>>>& worker_queues);

}  // namespace tessaloom::crawl
