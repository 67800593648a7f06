#include "app/setup_hook.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "database/db_state.hpp"
#include "database/location.hpp"
#include "rank/scheduler.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::app {
namespace {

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

}  // namespace

Result<void> setup_hook(const platform::AppHandle& app) {
    // Locates the file (copying in an older database when needed) and logs its path; both
    // connections stay closed until the first command needs one.
    app.manage(database::make_database_state());
    runtime::spawn([app] { rank::rank_check_scheduler(app); });
    return ok();
}

// The hidden window's engine processes (sandbox, bus proxy, a web process of its own) cost about
// as much as the interface's own start. Begun a fixed second after the main window was built,
// they ran alongside that start wherever it took longer than a second (a slow or busy machine);
// counted from the page's load, they wait for the page's own process to have started and its
// script to have run, which leaves only the mounting of the interface to share the machine with.
void start_webview_warmup(const platform::AppHandle& app) {
    static std::once_flag started;
    std::call_once(started, [&app] { runtime::spawn([app] { webview_warmup(app); }); });
}

}  // namespace tessaloom::app
