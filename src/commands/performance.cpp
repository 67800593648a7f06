/*
 * Passes measurement requests to vitals, together with a store callback that carries the database,
 * the optional task and the locale.
 */
#include "commands/performance.hpp"

#include "vitals/web_vitals.hpp"

namespace tessaloom::commands {

Result<database::PagePerf> measure_performance(platform::AppHandle app, std::shared_ptr<database::DbState> db,
                                               std::string url, std::optional<std::int64_t> task_id,
                                               std::optional<std::string> locale) {
    // The database handle can be moved because the callback is its last user here; locale must be
    // copied, as the next field still reads it.
    return vitals::measure_page(app, url, {.store = vitals::store_in_task(std::move(db), task_id, locale), .locale = locale.value_or("")});
}

Result<std::vector<database::PagePerf>> measure_performance_batch(platform::AppHandle app,
                                                                  std::shared_ptr<database::DbState> db,
                                                                  std::vector<std::string> urls,
                                                                  std::optional<std::int64_t> task_id,
                                                                  std::optional<std::string> locale) {
    // One callback is built for the whole batch, so all its pages share the same task.
    return vitals::measure_pages(app, urls, {.store = vitals::store_in_task(std::move(db), task_id, locale), .locale = locale.value_or("")});
}

}  // namespace tessaloom::commands
