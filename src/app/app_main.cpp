/*
 * Starts the process in a fixed order: environment and logging, then services and handlers
 * registered on a builder, then the configuration, and last the main loop. The configuration is
 * built on a separate thread with an explicit stack size while the main thread waits for it. If
 * that fails, the process ends with code 101 before the application is built.
 */
#include "app/app_main.hpp"

#include <glib.h>
#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "app/app_config.hpp"
#include "app/env_file.hpp"
#include "app/setup_hook.hpp"
#include "base/log.hpp"
#include "platform/secrets.hpp"
#include "platform/services.hpp"
#include "runtime/allocator.hpp"

namespace tessaloom::app {
namespace {

// The thread-creation error text below spells this size out as 8MiB, so change both together.
constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// Shared by the two threads without a lock: the main thread fills it before the start and reads it
// only after the join. An empty config means failure.
struct ConfigJob {
    const platform::EmbeddedAssetData* assets;
    std::optional<AppConfiguration> config;
};

// Catches standard exceptions here because one leaving a thread's start function would terminate
// the process. The result travels through the job, never through the return value.
void* build_configuration(void* data) {
    auto* job = static_cast<ConfigJob*>(data);
    pthread_setname_np(pthread_self(), "qv-config");
    try {
        auto config = generated_context(*job->assets);
        if (!config) {
            print_stderr_line("failed to build the application configuration: " + config.error());
            return nullptr;
        }
        job->config.emplace(std::move(*config));
    } catch (const std::exception& e) {
        print_stderr_line(std::string("failed to build the application configuration: ") + e.what());
    }
    return nullptr;
}

std::string profile_dir(const char* base) {
    return (std::filesystem::path(base) / "quorvane" / "webview").string();
}

}  // namespace

// Windows with another label are ignored, and the result is false whatever the event.
bool on_main_window_event(const platform::AppHandle& app, std::string_view label, platform::WindowEvent event) {
    if (label != "main") return false;
    if (event == platform::WindowEvent::close_requested) app.exit(0);
    if (event == platform::WindowEvent::page_loaded) start_webview_warmup(app);
    return false;
}

void app_main(const platform::EmbeddedAssetData& assets, AppMainOptions options) {
    runtime::tune_allocator();
    auto ignored_env = load_dotenv();
    log::install_from_environment();
    platform::route_library_logs();
    // The names wait until here because the .env file is read before logging is installed.
    for (const auto& name : ignored_env)
        log::warn("tessaloom::app", ".env: {} is not one of the program's variables; ignored", name);

    platform::AppBuilder builder;
    builder.setup(setup_hook)
        .service(platform::clipboard_service())
        .service(platform::dialog_service())
        .service(platform::secret_service())
        .on_window_event(on_main_window_event)
        .invoke_handler([extra = options.extra_commands](const platform::AppHandle& app, platform::Call& call) {
            // The lambda copies the span but not its entries, so the array behind extra_commands
            // must outlive the handler.
            return invoke_handler(app, call, extra);
        });

    ConfigJob job{&assets, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigStack);
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr, build_configuration, &job); rc != 0)
        platform::fatal_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.config) {
        print_stderr_line("building the application configuration failed");
        // _Exit skips the usual clean-up, including the flushing of open streams, so they are
        // flushed by hand first.
        std::fflush(nullptr);
        std::_Exit(101);
    }
    AppConfiguration& config = *job.config;

    platform::AppBuilder::Config pc;
    pc.app_name = "quorvane";
    pc.version_major = config.identity.major;
    pc.version_minor = config.identity.minor;
    pc.version_patch = config.identity.patch;
    pc.origin = config.origin;
    pc.content_security_policy = config.content_security_policy;
    static std::optional<platform::EmbeddedAssetTable> table;  // lives as long as the process
    // pc keeps only a pointer, so it gets this static copy and not the table inside the local job.
    table.emplace(config.assets);
    pc.assets = &*table;
    pc.main_window = config.main_window;
    pc.icon_png = std::move(config.icon_png);
    pc.data_dir = profile_dir(g_get_user_data_dir());
    pc.cache_dir = profile_dir(g_get_user_cache_dir());
    pc.automation = options.automation;

    auto app = builder.build(std::move(pc));
    if (!app) platform::fatal_error("failed to build the application: " + app.error());
    // This call must not return, because app_main is declared noreturn and nothing follows.
    platform::run(*app);
}

}  // namespace tessaloom::app
