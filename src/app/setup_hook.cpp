#include "app/setup_hook.hpp"

#include <chrono>
#include <thread>

#include "runtime/pool.hpp"

namespace tessaloom::app {

Result<void> setup_hook(const platform::AppHandle& app) {
    // Database state goes here, first: locate_database(), the debug line "database path = …" and
    // app.manage(DbState) with both connections closed. Then the rank-check scheduler starts as a
    // detached task, before the warm-up.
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
