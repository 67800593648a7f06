// The program as the end-to-end tests drive it: the real start-up, platform and registry, plus a
// few probe commands that exercise what no shipped command reaches yet (an asynchronous answer,
// an event, a hidden window with a remote page).
#include <glib.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "app/app_main.hpp"
#include "base/json.hpp"
#include "platform/main_thread.hpp"

namespace {

using namespace tessaloom;
using tessaloom::app::AppParam;
using tessaloom::app::CommandKind;
using tessaloom::app::Optional;
using tessaloom::app::Required;

Result<json> probe_async_echo(json value) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return json{{"value", value}, {"onMainThread", platform::is_main_thread()}};
}

Result<void> probe_emit(platform::AppHandle app, std::string event, std::optional<json> payload) {
    app.emit(event, payload.value_or(nullptr));
    return ok();
}

constexpr std::string_view kSentinel = "https://capture.invalid/#";

// Opens `url` in a hidden window whose document-start script reports what the page can reach,
// through a navigation to the sentinel host that the window's handler intercepts.
Result<json> probe_hidden_window(platform::AppHandle app, std::string url) {
    auto report = std::make_shared<std::promise<json>>();
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    platform::WindowOptions o;
    o.label = "probe-hidden";
    o.url = url;
    o.visible = false;
    o.user_agent = "QuorvaneProbe/1.0";
    o.init_script = R"JS(
      window.__probeReport = (extra) => {
        const data = Object.assign({
          bridgeGlobal: typeof window.__QUORVANE__,
          handlers: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane),
          userAgent: navigator.userAgent,
          visibility: document.visibilityState,
          title: document.title,
        }, extra);
        location.href = 'https://capture.invalid/#' + encodeURIComponent(JSON.stringify(data));
      };
    )JS";
    o.on_navigation = [report, delivered](const std::string& uri) {
        if (!uri.starts_with(kSentinel)) return true;
        char* text = g_uri_unescape_string(uri.c_str() + kSentinel.size(), nullptr);
        json data = json::parse(text ? text : "", nullptr, false);
        g_free(text);
        if (!delivered->exchange(true)) report->set_value(std::move(data));
        return false;
    };
    auto window = app.create_window(std::move(o));
    if (!window) return fail(window.error());
    auto fut = report->get_future();
    bool ready = fut.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    (*window)->close();
    if (!ready) return fail("the hidden window did not report");
    return fut.get();
}

constexpr tessaloom::app::CommandEntry kProbeCommands[] = {
    {"probe_async_echo", CommandKind::async, &tessaloom::app::glue<&probe_async_echo, Required<"value", json>>},
    {"probe_emit", CommandKind::sync,
     &tessaloom::app::glue<&probe_emit, AppParam, Required<"event", std::string>, Optional<"payload", json>>},
    {"probe_hidden_window", CommandKind::async,
     &tessaloom::app::glue<&probe_hidden_window, AppParam, Required<"url", std::string>>},
};

}  // namespace

int main(int argc, char** argv) {
    tessaloom::app::AppMainOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    options.extra_commands = kProbeCommands;
    tessaloom::app::app_main(tessaloom::platform::embedded_interface_assets(), options);
}
