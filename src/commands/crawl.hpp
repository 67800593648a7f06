#pragma once
// The crawl command and its four controls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "crawl/crawl_args.hpp"
#include "database/db_state.hpp"
#include "platform/app.hpp"
#include "runtime/arrival.hpp"

namespace tessaloom::commands {

/// Crawls a site and answers the page records of this run, each without its audit, as one JSON
/// array; a run of more than 5,000 pages answers {"task_id", "total"} instead (its pages are in
/// storage). Pages and progress reach the interface meanwhile as crawl-page and crawl-progress
/// events, each naming the crawl's task. `arrival` places the call among the pause and cancel
/// calls (runtime::next_arrival): those that arrived after it reach this crawl, and only those.
Result<JsonText> crawl_url(platform::AppHandle app, std::shared_ptr<database::DbState> db, crawl::CrawlArgs args,
                           std::uint64_t arrival = runtime::next_arrival());

/// Holds (true) or releases (false) the workers of every crawl that arrived before this call.
Result<void> set_crawl_paused(bool paused, std::uint64_t arrival = runtime::next_arrival());

/// Ends every crawl that arrived before this call, after the pages in hand; also pauses, so an
/// un-pause cannot revive it.
Result<void> cancel_crawl(std::uint64_t arrival = runtime::next_arrival());

/// Deletes a stored crawl and its pages.
Result<void> delete_crawl_task(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale = std::nullopt);

/// Deletes every stored crawl and page.
Result<void> clear_crawl_history(std::shared_ptr<database::DbState> db, std::optional<std::string> locale = std::nullopt);

}  // namespace tessaloom::commands
