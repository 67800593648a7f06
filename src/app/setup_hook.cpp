#include "app/setup_hook.hpp"

#include <chrono>
#include <thread>

#include "database/db_state.hpp"
#include "database/location.hpp"
#include "rank/scheduler.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::app {

Result<void> setup_hook(const platform::AppHandle& app) {
    // Locates the file (copying in an older database when needed) and logs its path; both
    // connections stay closed until the first command needs one.
    app.manage(database::make_database_state());
    runtime::spawn([app] { rank::rank_check_scheduler(app); });
    runtime::spawn([app] { webview_warmup(app); });
    return ok();
}

void webview_warmup(platform::AppHandle app) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    platform::WindowOptions options;
    options.label = "wv-warmup";
    options.url = "about:blank";
    options.visible = false;
    auto window = app.create_window(std::move(options));
    if (!window) return;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    (*window)->close();
}

}  // namespace tessaloom::app
