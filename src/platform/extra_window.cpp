/*
 * Runs web pages in windows of their own, on screen or offscreen, and reports their loading to
 * callbacks in the options. `create_extra_window` registers a window under its label and then
 * opens it; from there WebKit and GTK signals reach its methods through small static handlers.
 * `keep_alive_` makes the window own itself from `open` until `destroyed`, so the raw pointer
 * given to the signals stays valid. Requests such as `load`, `close` and `evaluate` go through
 * `run_on_main` and test for a closed window only there, since it may close in between.
 */
#include "platform/extra_window.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "platform/main_thread.hpp"

namespace tessaloom::platform {
namespace {

constexpr std::string_view kTarget = "tessaloom::platform::window";

ExtraWindow* self_of(gpointer data) { return static_cast<ExtraWindow*>(data); }

// TRUE means the decision was made here; FALSE leaves it to WebKit's default.
gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer data) {
    return self_of(data)->decide(d, t) ? TRUE : FALSE;
}
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) { self_of(data)->load_changed(event); }
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    self_of(data)->load_failed(uri, error);
    // FALSE lets WebKit go on with its own handling of the failed load.
    return FALSE;
}
void on_destroy(GtkWidget*, gpointer data) { self_of(data)->destroyed(); }
// TRUE keeps the window open. FALSE lets GTK destroy it, which then arrives at `on_destroy`.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) { return self_of(data)->delete_requested() ? TRUE : FALSE; }
void on_view_close(WebKitWebView*, gpointer data) { self_of(data)->close(); }
// With null WebKit makes no view, so a page's window.open() yields no window.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Pages in extra windows never show a dialog: alert is swallowed, confirm and prompt answer
// "cancel", leaving a page is allowed.
gboolean answer_silently(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    // A prompt is handled without a text being set, which the page receives as null, the same as
    // cancel.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
        default: break;
    }
    return TRUE;
}

gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// Carries the callback through WebKit's untyped user data; created in `evaluate` and freed in
// `evaluation_finished`.
struct EvalJob {
    std::function<void(Result<json>)> done;
};

void evaluation_finished(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership first, so the job is freed on the early return as well.
    std::unique_ptr<EvalJob> job(static_cast<EvalJob*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // No value means the script threw or could not run; the error's text becomes the failure.
    if (!value) {
        std::string text = error ? error->message : "evaluation failed";
        if (error) g_error_free(error);
        job->done(fail(std::move(text)));
        return;
    }
    json out = nullptr;
    // Undefined has no JSON form and is reported as null, as is a value that cannot be turned into
    // JSON. The parse runs without exceptions, since one must not escape into the C code that
    // called this.
    if (!jsc_value_is_undefined(value)) {
        if (char* text = jsc_value_to_json(value, 0)) {
            out = json::parse(text, nullptr, false);
            if (out.is_discarded()) out = nullptr;
            g_free(text);
        }
    }
    g_object_unref(value);
    job->done(std::move(out));
}

}  // namespace

WindowGroup::~WindowGroup() {
    if (!context_) return;
    // The last owner of a group may let go on any thread, while WebKit objects belong to the main
    // one. The pointer is copied into the lambda because this object is gone by the time it runs.
    run_on_main([context = static_cast<WebKitWebContext*>(context_)] { g_object_unref(context); });
}

// Windows of one group share a context, made when the first of them needs it; windows without a
// group share the one held by the core.
WebKitWebContext* ExtraWindow::context() {
    auto& group = options_.group;
    if (!group) return core_.extra_context();
    if (!group->context_) group->context_ = new_extra_context();
    return static_cast<WebKitWebContext*>(group->context_);
}

void ExtraWindow::open() {
    // Needs the window to be owned by a shared_ptr already, as `create_extra_window` ensures.
    // Without this reference the window could be freed while its signals still point to it.
    keep_alive_ = shared_from_this();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Given a world name, the script runs isolated: it sees the page's DOM but shares no variables
    // with the page's scripts. Without one it runs in the page's own world, as `page_script` does
    // below. Both run at the start of each document loaded in the top frame.
    if (options_.init_script) {
        WebKitUserScript* script =
            options_.init_script_world
                ? webkit_user_script_new_for_world(options_.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   options_.init_script_world->c_str(), nullptr, nullptr)
                : webkit_user_script_new(options_.init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        // The content manager holds its own reference, so ours is dropped.
        webkit_user_script_unref(script);
    }
    if (options_.page_script) {
        WebKitUserScript* script =
            webkit_user_script_new(options_.page_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    WebKitSettings* settings = webkit_settings_new();
    if (options_.user_agent) webkit_settings_set_user_agent(settings, options_.user_agent->c_str());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!options_.visible) {
        // A window nobody sees must still run timers at full speed.
        WebKitFeatureList* features = webkit_settings_get_all_features();
        // These switches are reached through the feature list by their identifiers; one the
        // installed WebKit does not list is simply not found.
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* f = webkit_feature_list_get(features, i);
            std::string_view id = webkit_feature_get_identifier(f);
            if (id == "HiddenPageDOMTimerThrottling" || id == "PageVisibilityBasedProcessSuppression")
                webkit_settings_set_feature_enabled(settings, f, FALSE);
        }
        webkit_feature_list_unref(features);
    }
    if (!options_.load_images) webkit_settings_set_auto_load_images(settings, FALSE);
    if (!options_.gpu_compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A window that goes from page to page keeps no earlier page alive for going back.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Null when no window was given or when it is of another class. A related window that has
    // already closed is passed over too, and the view then uses its own context. In the related
    // case `context()` is not called: a related view takes over the other view's context.
    auto* related = dynamic_cast<ExtraWindow*>(options_.share_process_with.get());
    if (related && related->view_ && !related->closed())
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_,
                                             "user-content-manager", content, "settings", settings, nullptr));
    else
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                             "user-content-manager", content, "settings", settings, nullptr));
    // The reference is needed only while the view is made; keeping it would hold the other
    // window's object in memory as long as this one lives.
    options_.share_process_with.reset();
    // Zoomed out onto fewer pixels, the page keeps its viewport in CSS pixels (see paint_scale);
    // the zoom level stays with the view from page to page.
    double scale = options_.visible ? 1.0 : std::clamp(options_.paint_scale, 0.25, 1.0);
    if (scale != 1.0) webkit_web_view_set_zoom_level(view_, scale);
    // With a width of 1280 and a scale of 0.5 the view is 640 pixels wide at zoom 0.5, so the page
    // still lays out for 1280 CSS pixels. A scale of 0.1 is raised to 0.25, and visible windows
    // stay at 1.
    const int width = static_cast<int>(std::lround(options_.width * scale));
    const int height = static_cast<int>(std::lround(options_.height * scale));
    // The view has taken its own references to both.
    g_object_unref(content);
    g_object_unref(settings);
    // The handlers get `this` as a raw pointer; `keep_alive_` is what keeps it valid.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(answer_silently), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission), this);
    g_signal_connect(view_, "create", G_CALLBACK(refuse_new_view), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

    // An offscreen window draws into memory, so the page is laid out and painted without appearing
    // on the screen.
    window_ = options_.visible ? gtk_window_new(GTK_WINDOW_TOPLEVEL) : gtk_offscreen_window_new();
    if (options_.visible) gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    gtk_widget_show_all(window_);
    // Comes last, so that the handlers are connected before the first navigation asks for its
    // decision.
    webkit_web_view_load_uri(view_, options_.url.c_str());
}

// Settles responses first, then navigations and requests for new windows. It returns true when it
// has used or ignored the decision, and false only for a response of a type WebKit can show.
bool ExtraWindow::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Whatever the engine would only download is not shown either. When that is the page
        // itself, its load has failed: say so rather than leave the window waiting on nothing.
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
            // Tells the page itself from a part of it, such as a frame: only the page's own
            // failure is reported.
            bool page = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
            std::string uri = response ? webkit_uri_response_get_uri(response) : "";
            const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
            webkit_policy_decision_ignore(decision);
            if (page && options_.on_load_failed && !closed()) {
                // The callback may close the window, so this reference keeps the object alive
                // until the call returns.
                auto self = shared_from_this();
                options_.on_load_failed(uri, "not a page: " + std::string(mime ? mime : "unknown content type"));
            }
            return true;
        }
        return false;
    }
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    bool allow = true;
    // Asked about new-window requests too, so the callback learns of the address even though such
    // a request is refused below whatever it answers. Without a callback ordinary navigations are
    // allowed.
    if (options_.on_navigation) {
        auto self = shared_from_this();  // the callback may close the window
        allow = options_.on_navigation(uri ? uri : "");
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) allow = false;
    if (allow) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return true;
}

void ExtraWindow::load_changed(WebKitLoadEvent event) {
    // After closing, `view_` is null or about to be, so the address must not be read.
    if (closed()) return;
    const char* uri = webkit_web_view_get_uri(view_);
    if (event == WEBKIT_LOAD_COMMITTED && options_.on_load_committed) {
        // When there is no response to read, the status and headers keep their initial values.
        CommittedDocument document{.uri = uri ? uri : ""};
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
        if (WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr) {
            document.status = webkit_uri_response_get_status_code(response);
            if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
                soup_message_headers_foreach(
                    headers,
                    +[](const char* name, const char* value, gpointer out) {
                        // Called once per header line, so a repeated name such as Set-Cookie gives
                        // several entries.
                        static_cast<CommittedDocument*>(out)->headers.emplace_back(name, value);
                    },
                    &document);
        }
        auto self = shared_from_this();
        options_.on_load_committed(document);
    } else if (event == WEBKIT_LOAD_FINISHED && options_.on_load_finished) {
        // Holds the window in case the callback closes it.
        auto self = shared_from_this();
        options_.on_load_finished(uri ? uri : "");
    }
}

void ExtraWindow::load_failed(const char* uri, const GError* error) {
    // A navigation we stopped ourselves, or one the page replaced by another, is not a failure
    // of the page.
    if (error && (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                  g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)))
        return;
    // Failures that come in while the window is closing are not reported.
    if (!options_.on_load_failed || closed()) return;
    auto self = shared_from_this();
    options_.on_load_failed(uri ? uri : "", error ? error->message : "load failed");
}

void ExtraWindow::load(std::string url) {
    auto self = shared_from_this();
    // The lambda owns a reference and its own copy of the address, because it may run after the
    // caller has returned.
    run_on_main([self, url = std::move(url)] {
        if (!self->closed() && self->view_) webkit_web_view_load_uri(self->view_, url.c_str());
    });
}

void ExtraWindow::close() {
    auto self = shared_from_this();
    run_on_main([self] {
        // The exchange lets only the first close through, so the widget is destroyed once. The
        // flag is set before the destruction, which makes handlers running during it already see a
        // closed window.
        if (self->closed_.exchange(true)) return;
        if (self->window_) gtk_widget_destroy(self->window_);
    });
}

// The core's answer decides: true keeps the window open.
bool ExtraWindow::delete_requested() { return core_.window_event_of(options_.label, WindowEvent::close_requested); }

// Every way of closing ends here, whether through `close` or through GTK after an unanswered
// delete request. The order matters: the window is marked closed and leaves the map before the
// listeners hear of it, and it lets go of itself last.
void ExtraWindow::destroyed() {
    // Still needed after `close` has set it, because a window closed by the user never passes
    // through there.
    closed_.store(true);
    window_ = nullptr;
    view_ = nullptr;
    {
        // Held only for the map. The handlers called afterwards may want this mutex themselves,
        // for instance to open a new window under the label that has just become free.
        std::lock_guard lock(core_.mutex);
        auto it = core_.windows.find(options_.label);
        // The entry is removed only when it is this very window. Erasing it cannot run the
        // destructor under the lock, since `keep_alive_` still holds a reference.
        if (it != core_.windows.end() && it->second.get() == this) core_.windows.erase(it);
    }
    core_.window_event_of(options_.label, WindowEvent::destroyed);
    if (options_.on_closed) options_.on_closed();
    log::debug(kTarget, "window {} closed", options_.label);
    // Last: this may release the window object itself.
    auto keep = std::move(keep_alive_);
}

void ExtraWindow::evaluate(std::string script, std::optional<std::string> world,
                           std::function<void(Result<json>)> done) {
    auto self = shared_from_this();
    run_on_main([self, script = std::move(script), world = std::move(world), done = std::move(done)]() mutable {
        // `done` is called even when the window has gone, so a caller waiting for a result gets an
        // error instead of silence.
        if (self->closed() || !self->view_) {
            done(fail("window closed"));
            return;
        }
        // From here the job belongs to `evaluation_finished`, which frees it. A missing world runs
        // the script among the page's own scripts.
        auto* job = new EvalJob{std::move(done)};
        webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()),
                                            world ? world->c_str() : nullptr, nullptr, nullptr, evaluation_finished,
                                            job);
    });
}

Result<WindowPtr> create_extra_window(AppCore& core, WindowOptions options) {
    if (options.label.empty()) return fail("a window needs a label");
    {
        std::lock_guard lock(core.mutex);
        // The main window's label is tested separately because it comes from the configuration, so
        // it stays reserved even when no entry in the map carries it.
        if (options.label == core.config.main_window.label || core.windows.contains(options.label))
            return fail("a window labelled " + options.label + " already exists");
    }
    auto window = std::make_shared<ExtraWindow>(core, std::move(options));
    {
        std::lock_guard lock(core.mutex);
        // Registered before opening, so handlers that run during `open` already find the window by
        // its label.
        core.windows.emplace(window->label(), window);
    }
    // Called without the lock, because opening runs GTK and WebKit code whose handlers may need
    // it.
    window->open();
    return WindowPtr(window);
}

}  // namespace tessaloom::platform
