// The declared window `main`: the interface served from the embedded files under our own scheme,
// the command bridge in an isolated script world, and a navigation lock to the interface origin.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>

#include "base/log.hpp"
#include "platform/app_core.hpp"
#include "platform/asset_table.hpp"
#include "platform/profile_folders.hpp"

namespace tessaloom::platform {
namespace {

constexpr std::string_view kTarget = "tessaloom::platform::main_window";

AppCore* core_of(gpointer data) { return static_cast<AppCore*>(data); }

void serve_interface(WebKitURISchemeRequest* request, gpointer data) {
    AppCore* core = core_of(data);
    const auto& cfg = core->config;
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    char* path = uri ? g_uri_unescape_string(g_uri_get_path(uri), nullptr) : nullptr;
    std::string key = path ? path : "/";
    g_free(path);
    if (uri) g_uri_unref(uri);

    std::optional<AssetResponse> response;
    if (host == cfg.origin.host && cfg.assets) response = serve_asset(*cfg.assets, key, cfg.content_security_policy);
    if (!response) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* bytes_copy = new std::string(std::move(response->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(bytes_copy->data(), bytes_copy->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp, response->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
    if (response->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// `main` shows the interface and nothing else: links, dropped files, foreign frames and new
// windows are all refused, so no other content ever shares a page with the command bridge.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    std::string prefix = core_of(data)->config.origin.origin() + "/";
    if (uri && std::string_view(uri).starts_with(prefix)) {
        webkit_policy_decision_use(decision);
    } else {
        log::debug(kTarget, "navigation of the main window to {} refused", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void on_main_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) ++core_of(data)->page_generation;  // answers of the last document are void
    if (event == WEBKIT_LOAD_FINISHED) {
        end_private_start_up();  // the view's processes run: files saved for the user keep their usual rights
        log::debug(kTarget, "loaded {}", webkit_web_view_get_uri(view));
        AppCore* core = core_of(data);
        core->window_event_of(core->config.main_window.label, WindowEvent::page_loaded);
    }
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    AppCore* core = core_of(data);
    // Handled by the window-event handler (which ends the process for `main`); else the default.
    return core->window_event_of(core->config.main_window.label, WindowEvent::close_requested) ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
    AppCore* core = core_of(data);
    core->page_closed = true;
    if (!core->window_event_of(core->config.main_window.label, WindowEvent::close_requested))
        gtk_widget_destroy(core->main_window);
}

void on_destroy(GtkWidget*, gpointer data) {
    AppCore* core = core_of(data);
    core->window_event_of(core->config.main_window.label, WindowEvent::destroyed);
    core->main_view = nullptr;
    core->main_window = nullptr;
    gtk_main_quit();
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    core_of(data)->handle_bridge_message(message, reply);
    return TRUE;
}

WebKitWebView* hand_main_view_to_driver(WebKitAutomationSession*, gpointer data) {
    return core_of(data)->main_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& cfg = core_of(data)->config;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, cfg.app_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(cfg.version_major),
                                        static_cast<guint64>(cfg.version_minor),
                                        static_cast<guint64>(cfg.version_patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(hand_main_view_to_driver), data);
}

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

GdkPixbuf* window_icon(const std::string& png) {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* scaled = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader))
            scaled = gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_HYPER);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return scaled;
}

}  // namespace

// The engine frees its caches and collects the page's script heap when its process passes a
// share of a memory limit. By default it looks every 30 s against all of the machine's
// memory, which on a large machine is never: the garbage of a crawl of hundreds of thousands
// of rows piled up past 2 GB before the heap's own schedule collected it. It looks every 5 s
// against 2 GB instead and starts freeing past 60 % (more urgently past 90 %); no threshold
// ends the process. Each threshold must stay ordered against the ones already set (the
// defaults are 0.33 and 0.5), or the setter refuses it and leaves the default: the kill
// threshold goes first, then the strict one, then the conservative one below it.
WebKitMemoryPressureSettings* main_view_memory_settings() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 2048);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.6);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
    return pressure;
}

void AppCore::create_main_window() {
    const auto& cfg = config;
    const auto& wc = cfg.main_window;

    // The web view's storage is the user's alone: its folders, and every file its processes
    // make, which start from here on.
    for (const std::string& dir : {cfg.data_dir, cfg.cache_dir})
        make_private_tree(std::filesystem::path(dir).parent_path());
    begin_private_start_up();
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", cfg.data_dir.c_str(), "base-cache-directory", cfg.cache_dir.c_str(), nullptr);
    WebKitMemoryPressureSettings* pressure = main_view_memory_settings();
    main_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                   "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(main_context, cfg.origin.scheme.c_str(), serve_interface, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(main_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, cfg.origin.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, cfg.origin.scheme.c_str());
    g_signal_connect(main_context, "download-started", G_CALLBACK(cancel_download), nullptr);
    if (cfg.automation) {
        webkit_web_context_set_automation_allowed(main_context, TRUE);
        g_signal_connect(main_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);
    g_signal_connect(content, "script-message-with-reply-received::quorvane", G_CALLBACK(on_bridge_message), this);
    std::string allow_pattern = cfg.origin.origin() + "/*";
    const char* allow_list[] = {allow_pattern.c_str(), nullptr};
    std::string page_script = bridge_page_script();
    std::string world_script = bridge_world_script(cfg.origin.origin());
    WebKitUserScript* page = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    WebKitUserScript* world = webkit_user_script_new_for_world(
        world_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_content_manager_add_script(content, world);
    webkit_user_script_unref(page);
    webkit_user_script_unref(world);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);

    main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", main_context,
                                             "user-content-manager", content, "settings", settings,
                                             "is-controlled-by-automation", cfg.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    GdkRGBA background{((wc.background_rgba >> 24) & 0xff) / 255.0, ((wc.background_rgba >> 16) & 0xff) / 255.0,
                       ((wc.background_rgba >> 8) & 0xff) / 255.0, (wc.background_rgba & 0xff) / 255.0};
    webkit_web_view_set_background_color(main_view, &background);
    g_signal_connect(main_view, "decide-policy", G_CALLBACK(decide_policy), this);
    g_signal_connect(main_view, "create", G_CALLBACK(refuse_new_view), this);
    g_signal_connect(main_view, "load-changed", G_CALLBACK(on_main_load_changed), this);
    g_signal_connect(main_view, "close", G_CALLBACK(on_view_close), this);
    AppHandle app = handle();
    for (auto& attach : attachers) attach(app, main_view);
    // The load starts the page's own process, the longest step of start-up: it goes first, and
    // the window is built while that process starts.
    webkit_web_view_load_uri(main_view, wc.url.c_str());

    main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(main_window), wc.width, wc.height);
    GdkGeometry geometry{};
    geometry.min_width = wc.min_width;
    geometry.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(main_window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(main_window), wc.resizable);
    gtk_window_set_decorated(GTK_WINDOW(main_window), wc.decorations);
    gtk_window_set_accept_focus(GTK_WINDOW(main_window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(main_window), wc.focus);
    if (GdkPixbuf* icon = window_icon(cfg.icon_png)) {
        gtk_window_set_icon(GTK_WINDOW(main_window), icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(main_window), GTK_WIDGET(main_view));
    g_signal_connect(main_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(main_window, "destroy", G_CALLBACK(on_destroy), this);

    if (wc.maximized) gtk_window_maximize(GTK_WINDOW(main_window));
    if (wc.visible) {
        gtk_widget_show_all(main_window);
        if (wc.focus) {
            gtk_window_present(GTK_WINDOW(main_window));
            gtk_widget_grab_focus(GTK_WIDGET(main_view));
        }
    }
}

}  // namespace tessaloom::platform
