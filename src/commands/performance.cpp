#include "commands/performance.hpp"

#include "gsc/web_vitals.hpp"

namespace tessaloom::commands {

Result<database::PagePerf> measure_performance(platform::AppHandle app, std::shared_ptr<database::DbState> db,
                                               std::string url, std::optional<std::int64_t> task_id) {
    return gsc::measure_page(app, url, gsc::store_in_task(std::move(db), task_id));
}

Result<std::vector<database::PagePerf>> measure_performance_batch(platform::AppHandle app,
                                                                  std::shared_ptr<database::DbState> db,
                                                                  std::vector<std::string> urls,
                                                                  std::optional<std::int64_t> task_id) {
    return gsc::measure_pages(app, urls, gsc::store_in_task(std::move(db), task_id));
}

}  // namespace tessaloom::commands
