#pragma once
// Core Web Vitals of pages measured in the program's own browser, stored for a crawl task when one
// is named.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "database/db_state.hpp"
#include "database/records.hpp"
#include "platform/app.hpp"

namespace tessaloom::commands {

/// `measure_performance`: one page; stored under `task_id` when given and the database is open.
/// Messages in English for the locales "en" and "en-US", in Chinese otherwise (also without one).
Result<database::PagePerf> measure_performance(platform::AppHandle app, std::shared_ptr<database::DbState> db,
                                               std::string url, std::optional<std::int64_t> task_id,
                                               std::optional<std::string> locale);

/// `measure_performance_batch`: the pages in turn in one browser; those without a report are left out.
Result<std::vector<database::PagePerf>> measure_performance_batch(platform::AppHandle app,
                                                                  std::shared_ptr<database::DbState> db,
                                                                  std::vector<std::string> urls,
                                                                  std::optional<std::int64_t> task_id,
                                                                  std::optional<std::string> locale);

}  // namespace tessaloom::commands
