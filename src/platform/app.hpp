#pragma once
// The desktop platform as the rest of the program sees it: the application handle that commands
// and background tasks receive, extra web-view windows, and the builder that start-up fills in.
//
// Threads: every method of AppHandle and Window may be called from any thread; the work itself
// happens on the main thread (GTK). Callbacks given in WindowOptions run on the main thread.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/reply.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tessaloom::platform {

class AppCore;

class Window;

/// Hidden windows that belong together (the rendering windows of one crawl): they share one
/// ephemeral web context of their own (cookies, cache and network process), made when the first
/// of them opens and let go when the group and all its windows are gone. Windows without a
/// group share the program's one ephemeral context for extra windows.
class WindowGroup {
public:
    WindowGroup() = default;
    ~WindowGroup();
    WindowGroup(const WindowGroup&) = delete;
    WindowGroup& operator=(const WindowGroup&) = delete;

private:
    friend class ExtraWindow;
    void* context_ = nullptr;  // WebKitWebContext*, main thread only
};

/// A document a window committed to.
struct CommittedDocument {
    std::string uri;  // after the server's redirects
    /// The HTTP status and response headers it was served with (0 and none when it came from no
    /// HTTP answer).
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
};

/// What an extra window is made with. Everything but the label is optional.
struct WindowOptions {
    std::string label;  // unique among open windows
    std::string title;
    std::string url = "about:blank";
    /// Visible: an ordinary top-level window. Hidden: a GtkOffscreenWindow, rendered and
    /// "visible" to the page (timers and requestAnimationFrame run) but never on screen.
    bool visible = false;
    /// The viewport the page lays itself out in, in CSS pixels.
    int width = 1280;
    int height = 800;
    /// A hidden window whose pixels nobody looks at may be painted smaller than its viewport:
    /// the page still sees width × height (window size, media queries, vh units,
    /// IntersectionObserver), zoomed out onto width·scale × height·scale device pixels, which
    /// the engine paints and hands to this process for a fraction of the work. Text is then
    /// measured at the smaller size, which moves lines by a few percent, and the engine's
    /// smallest legible size (9 px) enlarges text set below 9 / scale px.
    double paint_scale = 1.0;
    /// Per-window user agent; the engine's own when absent.
    std::optional<std::string> user_agent;
    /// The group whose web context the window uses (see WindowGroup).
    std::shared_ptr<WindowGroup> group;
    /// An open window of the same group whose web process this window shares, so that several
    /// views run in one process instead of one process each.
    std::shared_ptr<Window> share_process_with;
    /// Whether pages load their images (a crawl reads the document, not its pictures).
    bool load_images = true;
    /// Whether the engine composites the page with the GPU (without one, through a software GL
    /// that costs more CPU than painting without compositing). A window whose pixels nobody
    /// looks at does without.
    bool gpu_compositing = true;
    /// Injected into the top frame of every page at document start, before the page's scripts.
    std::optional<std::string> init_script;
    /// Runs init_script in this isolated script world instead of the page's own (invisible to
    /// the page); evaluate() reaches it by the same name.
    std::optional<std::string> init_script_world;
    /// Injected as init_script is, but always into the page's own world, where it can see what
    /// the page's scripts call (and the page can see it).
    std::optional<std::string> page_script;
    /// Every navigation (top frame and subframes, links, scripts, redirects) before it happens;
    /// return false to stop it. Absent: everything is allowed.
    std::function<bool(const std::string& uri)> on_navigation;
    /// The top frame committed to a new document (see CommittedDocument).
    std::function<void(const CommittedDocument& document)> on_load_committed;
    /// The top frame finished loading `uri`.
    std::function<void(const std::string& uri)> on_load_finished;
    /// The top frame failed to load `uri`: refused, unreachable, TLS, or a response the engine
    /// cannot show (not for navigations that on_navigation stopped or the page replaced).
    std::function<void(const std::string& uri, const std::string& error)> on_load_failed;
    /// The window is gone (closed by close() or by the user).
    std::function<void()> on_closed;
};

/// An extra window. Shared handle; closing is idempotent; calls after close do nothing (and
/// evaluations fail with "window closed").
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual bool closed() const = 0;
    virtual void load(std::string url) = 0;
    virtual void close() = 0;
    /// Evaluates `script` in the top frame (in `world` when given). The JSON of the completion
    /// value, or the exception text. `done` runs on the main thread.
    virtual void evaluate(std::string script, std::optional<std::string> world,
                          std::function<void(Result<json>)> done) = 0;
    /// The same as a future. Never wait on it from the main thread.
    std::future<Result<json>> evaluate(std::string script, std::optional<std::string> world = std::nullopt);
};

using WindowPtr = std::shared_ptr<Window>;

/// The application handle commands and tasks receive. Cheap to copy. A default-constructed handle
/// (unit tests) has no windows: events go nowhere and window creation fails.
class AppHandle {
public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    /// Sends a named event with a JSON payload to the interface in the main window.
    void emit(std::string_view event, const json& payload) const;

    /// Creates an extra window. Waits for the main thread when called elsewhere.
    Result<WindowPtr> create_window(WindowOptions options) const;
    /// An open extra window by its label.
    WindowPtr find_window(std::string_view label) const;

    /// Ends the process with `code` at once, after the interface's local storage is on disk.
    [[noreturn]] void exit(int code) const;

    /// Shared state of the application, one object per type (e.g. the database state).
    template <class T>
    void manage(std::shared_ptr<T> value) const {
        put_state(std::type_index(typeid(T)), std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(get_state(std::type_index(typeid(T))));
    }

    AppCore* core() const { return core_.get(); }

private:
    void put_state(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> get_state(std::type_index type) const;
    std::shared_ptr<AppCore> core_;
};

/// One call of the interface: a command name, its argument object and the answer channel.
struct Call {
    std::string name;
    json args;
    Reply reply;
    /// Where the call stands in the order the page's calls arrived (set by the dispatcher).
    std::uint64_t arrival = 0;
};

/// `page_loaded`: the main window's page has finished loading (again after each reload).
enum class WindowEvent { close_requested, destroyed, page_loaded };

/// A platform service that the page reaches as `service(name, args)` (dialogs, clipboard, …).
/// Handlers run on the main thread and answer through the reply, now or later.
struct ServiceOperation {
    std::string name;  // e.g. "dialog.save"
    std::function<void(const AppHandle& app, const json& args, Reply reply)> handler;
};

struct ServicePlugin {
    std::vector<ServiceOperation> operations;
    /// Optional: set up the main window's view (e.g. take over the page's alert and confirm).
    std::function<void(const AppHandle& app, WebKitWebView* main_view)> attach_main_view;
};

/// The declared main window.
struct MainWindowConfig {
    std::string label = "main";
    std::string title;
    std::string url;  // of the interface
    int width = 1200, height = 800;
    int min_width = 800, min_height = 600;
    bool maximized = true;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    unsigned background_rgba = 0xf0f4f8ff;
};

/// Serving of the interface origin.
struct InterfaceOrigin {
    std::string scheme;  // e.g. "app"
    std::string host;    // e.g. "quorvane"
    std::string origin() const { return scheme + "://" + host; }
};

class EmbeddedAssetTable;

/// What start-up hands to the platform, in registration order, then run().
class AppBuilder {
public:
    AppBuilder& setup(std::function<Result<void>(const AppHandle&)> hook);
    AppBuilder& service(ServicePlugin plugin);
    /// Called for every event of every window (main thread); return true when handled.
    AppBuilder& on_window_event(std::function<bool(const AppHandle&, std::string_view label, WindowEvent)> handler);
    /// Called for every command call (main thread); false leaves it to the platform ("not found").
    AppBuilder& invoke_handler(std::function<bool(const AppHandle&, Call&)> handler);

    struct Config {
        std::string app_name;  // reported to WebDriver as browserName
        int version_major = 0, version_minor = 0, version_patch = 0;
        InterfaceOrigin origin;
        std::string content_security_policy;
        const EmbeddedAssetTable* assets = nullptr;
        MainWindowConfig main_window;
        /// PNG bytes of the window icon (scaled to 32 × 32); none when empty.
        std::string icon_png;
        /// Profile folders of the main window's web view (local storage lives there).
        std::string data_dir, cache_dir;
        bool automation = false;
    };

    /// Creates the application; fails when GTK cannot start (no display).
    Result<AppHandle> build(Config config);

private:
    friend class AppCore;
    std::function<Result<void>(const AppHandle&)> setup_;
    std::vector<ServicePlugin> services_;
    std::function<bool(const AppHandle&, std::string_view, WindowEvent)> window_event_;
    std::function<bool(const AppHandle&, Call&)> invoke_;
};

/// Sends the log records of GLib, GTK and WebKit (in this process) to our log subscriber.
/// Call once, right after the subscriber is installed.
void route_library_logs();

/// A fatal start-up error: the message on standard error, then exit code 101.
[[noreturn]] void fatal_error(std::string_view message);

/// Creates the main window, runs the setup hook and then the main loop. Never returns: the
/// process ends inside (AppHandle::exit) or with a fatal error (exit code 101).
[[noreturn]] void run(const AppHandle& app);

}  // namespace tessaloom::platform
