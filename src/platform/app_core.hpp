#pragma once
// Inside of the platform (GTK and WebKit types). Only src/platform includes this.
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/app.hpp"
#include "platform/event_queue.hpp"

namespace tessaloom::platform {

class ExtraWindow;

/// The main window's engine memory check (a new object; the caller frees it).
WebKitMemoryPressureSettings* main_view_memory_settings();

/// Names shared by the native side and the scripts of the bridge.
inline constexpr const char* kBridgeWorld = "quorvane-bridge";
inline constexpr const char* kBridgeHandler = "quorvane";

class AppCore {
public:
    AppBuilder::Config config;
    std::function<Result<void>(const AppHandle&)> setup;
    std::function<bool(const AppHandle&, std::string_view, WindowEvent)> window_event;
    std::function<bool(const AppHandle&, Call&)> invoke;
    std::unordered_map<std::string, std::function<void(const AppHandle&, const json&, Reply)>> services;
    std::vector<std::function<void(const AppHandle&, WebKitWebView*)>> attachers;
    std::weak_ptr<AppCore> self;

    AppHandle handle() const { return AppHandle(self.lock()); }

    // Main thread only.
    WebKitWebContext* main_context = nullptr;
    GtkWidget* main_window = nullptr;
    WebKitWebView* main_view = nullptr;
    WebKitWebContext* extra_context();  // ephemeral, sandboxed; made on first use

    void create_main_window();
    void handle_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply);
    /// Hands the page the next batch of queued events now, and the command answers queued behind
    /// them (main thread).
    void deliver_events();
    /// Hands the page of load `page` a command's answer ({"id","ok","value"|"error"} as JSON) once
    /// every event queued before it has gone out; dropped when that page is gone (main thread).
    void answer(std::uint64_t page, std::string answer_json);
    bool window_event_of(std::string_view label, WindowEvent event);
    /// Ends the process. While `main` shows the interface, the page first runs its
    /// `__quorvaneBeforeClose` (the interface writes pending settings there), then gets its
    /// beforeunload and a moment for its storage writes to land; all within a second.
    [[noreturn]] void exit_process(int code);
    bool page_closed = false;  // the main view's "close" arrived
    std::uint64_t page_generation = 0;  // counts the documents the main view has shown

    // Any thread.
    /// Queues one event message ({"event","payload"} as JSON) for the page; it goes out with the
    /// others queued by then (see EventQueue). An emitter off the main thread waits while too
    /// much waits for the page (at most kEmitPatience per event), until half of it has gone out.
    void emit(std::string message_json);
    static constexpr std::chrono::seconds kEmitPatience{2};
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ExtraWindow>, std::less<>> windows;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;

private:
    [[noreturn]] void final_exit();
    std::mutex events_mutex_;
    EventQueue events_;                                    // under events_mutex_
    struct WaitingAnswer {
        std::uint64_t page;
        std::string text;
    };
    std::unordered_map<std::uint64_t, WaitingAnswer> waiting_answers_;  // under events_mutex_
    std::uint64_t next_answer_ = 0;
    std::condition_variable events_taken_;  // events_.queued_bytes() went down
    void schedule_delivery(EventQueue::Wake wake);
    void delivery_done();
    void send_batch(std::string batch, std::vector<std::string> answers);
    void call_deliver(std::string batch, std::vector<std::string> answers);
    // Deliveries waiting for a piece of a long answer to be taken in (main thread only).
    struct Outgoing {
        std::string batch;
        std::vector<std::string> answers;
        std::optional<std::string> piece;  // set: a piece of an answer
        bool last_piece = false;
    };
    std::deque<Outgoing> outbox_;
    bool piece_running_ = false;
    void send_outbox();
    WebKitWebContext* extra_context_ = nullptr;
    bool closing_ = false;
    int exit_code_ = 0;
};

/// A new ephemeral, sandboxed web context for windows that load remote pages (main thread).
WebKitWebContext* new_extra_context();

/// Makes an extra window (main thread).
Result<WindowPtr> create_extra_window(AppCore& core, WindowOptions options);

/// The scripts of the bridge (bridge_scripts.cpp).
std::string bridge_page_script();
std::string bridge_world_script(std::string_view origin);

}  // namespace tessaloom::platform
