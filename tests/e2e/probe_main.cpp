// The program as the end-to-end tests drive it: the real start-up, platform and registry, plus a
// few probe commands that exercise what no shipped command reaches yet (an asynchronous answer,
// an event, a hidden window with a remote page) or stand in for the user (the native save dialog).
#include <glib.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "app/app_main.hpp"
#include "base/json.hpp"
#include "net/public_address.hpp"
#include "net/service_origins.hpp"
#include "platform/main_thread.hpp"

namespace {

using namespace tessaloom;
using tessaloom::app::AppParam;
using tessaloom::app::CommandKind;
using tessaloom::app::Optional;
using tessaloom::app::Required;

// Answers from a task after `delay_ms` (50 by default).
Result<json> probe_async_echo(json value, std::optional<int> delay_ms) {
    if (delay_ms && (*delay_ms < 0 || *delay_ms > 60000)) return fail("delay_ms must be 0 to 60000");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.value_or(50)));
    return json{{"value", value}, {"onMainThread", platform::is_main_thread()}};
}

Result<void> probe_emit(platform::AppHandle app, std::string event, std::optional<json> payload) {
    app.emit(event, payload.value_or(nullptr));
    return ok();
}

// A burst of numbered events, each carrying `size` characters, emitted at once before the
// answer: far more than one delivery to the page holds.
Result<int> probe_emit_many(platform::AppHandle app, std::string event, int count, int size) {
    if (count < 0 || size < 0 || count > 100000 || size > 100000) return fail("count and size must be 0 to 100000");
    const std::string text(static_cast<std::size_t>(size), 'x');
    for (int n = 0; n < count; ++n) app.emit(event, json{{"n", n}, {"text", text}});
    return count;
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

// Answers the native save dialog, once one is open, as a user would: the folder and file name of
// `path` chosen, then Save once the dialog reports that path as its choice. WebDriver cannot reach
// native windows; the dialog itself, and what the program does with its answer, stay the real ones.
Result<json> probe_answer_save_dialog(std::string path) {
    const std::filesystem::path target(path);
    bool named = false;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const bool answered = platform::run_on_main_wait([&target, &named] {
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* dialog = nullptr;
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                    dialog = GTK_WIDGET(w->data);
            g_list_free(windows);
            if (!dialog) return false;
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            if (!named) {
                gtk_file_chooser_set_current_folder(chooser, target.parent_path().c_str());
                gtk_file_chooser_set_current_name(chooser, target.filename().c_str());
                named = true;
                return false;
            }
            char* chosen = gtk_file_chooser_get_filename(chooser);
            const bool ready = chosen && target == chosen;
            g_free(chosen);
            if (!ready) return false;
            GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            gtk_button_clicked(GTK_BUTTON(save));
            return true;
        });
        if (answered) return json(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("no save dialog was answered");
}

// Sends an outside service (a search engine, SerpAPI, a suggestion service) to a loopback fake;
// an empty origin restores the public one.
Result<void> probe_set_service_origin(std::string name, std::string origin) {
    net::set_service_origin_for_tests(name, std::move(origin));
    return ok();
}

// Closes the main window as its close button does (a delete event), once this answer is out.
Result<void> probe_close_main_window() {
    g_idle_add(
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (gtk_widget_get_visible(GTK_WIDGET(w->data)) && !GTK_IS_OFFSCREEN_WINDOW(w->data))
                    gtk_window_close(GTK_WINDOW(w->data));
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return ok();
}

// Lets rank research fetch the result pages that a loopback fake lists on loopback: the
// program itself fetches result pages from public addresses only.
Result<void> probe_allow_non_public_addresses(bool allow) {
    net::allow_non_public_addresses_for_tests(allow);
    return ok();
}

constexpr tessaloom::app::CommandEntry kProbeCommands[] = {
    {"probe_async_echo", CommandKind::async, &tessaloom::app::glue<&probe_async_echo, Required<"value", json>, Optional<"delay_ms", int>>},
    {"probe_emit", CommandKind::sync,
     &tessaloom::app::glue<&probe_emit, AppParam, Required<"event", std::string>, Optional<"payload", json>>},
    {"probe_emit_many", CommandKind::sync,
     &tessaloom::app::glue<&probe_emit_many, AppParam, Required<"event", std::string>, Required<"count", int>,
                           Required<"size", int>>},
    {"probe_hidden_window", CommandKind::async,
     &tessaloom::app::glue<&probe_hidden_window, AppParam, Required<"url", std::string>>},
    {"probe_answer_save_dialog", CommandKind::async,
     &tessaloom::app::glue<&probe_answer_save_dialog, Required<"path", std::string>>},
    {"probe_set_service_origin", CommandKind::sync,
     &tessaloom::app::glue<&probe_set_service_origin, Required<"name", std::string>, Required<"origin", std::string>>},
    {"probe_close_main_window", CommandKind::sync, &tessaloom::app::glue<&probe_close_main_window>},
    {"probe_allow_non_public_addresses", CommandKind::sync,
     &tessaloom::app::glue<&probe_allow_non_public_addresses, Required<"allow", bool>>},
};

}  // namespace

int main(int argc, char** argv) {
    tessaloom::app::AppMainOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    options.extra_commands = kProbeCommands;
    tessaloom::app::app_main(tessaloom::platform::embedded_interface_assets(), options);
}
