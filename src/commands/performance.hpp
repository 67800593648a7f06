#pragma once
// Core Web Vitals of pages measured in hidden windows, stored for a crawl task when one is named.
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
Result<database::PagePerf> measure_performance(platform::AppHandle app, std::shared_ptr<database::DbState> db,
                                               std::string url, std::optional<std::int64_t> task_id);

/// `measure_performance_batch`: the pages in turn in one window; those without a report are left out.
Result<std::vector<database::PagePerf>> measure_performance_batch(platform::AppHandle app,
                                                                  std::shared_ptr<database::DbState> db,
                                                                  std::vector<std::string> urls,
                                                                  std::optional<std::int64_t> task_id);

}  // namespace tessaloom::commands
