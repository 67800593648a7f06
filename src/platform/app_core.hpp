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
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/app.hpp"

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
    /// them (main thread); false when nothing was queued.
    bool deliver_events();
    /// Runs a command's answer once every event queued before it has gone to the page (main thread).
    void answer_after_events(std::function<void()> answer);
    bool window_event_of(std::string_view label, WindowEvent event);
    /// Ends the process. While `main` shows the interface, the page first runs its
    /// `__quorvaneBeforeClose` (the interface writes pending settings there), then gets its
    /// beforeunload and a moment for its storage writes to land; all within a second.
    [[noreturn]] void exit_process(int code);
    bool page_closed = false;  // the main view's "close" arrived

    // Any thread.
    /// Queues one event message ({"event","payload"} as JSON) for the page. Queued messages reach
    /// it together, in order, one delivery at most every kEventBatchMs: a crawl emits a thousand
    /// page events a second, and one script per event kept the window's main loop and the page
    /// busy with nothing else. The next delivery waits until the page has taken the last one, so
    /// a page slower than the events gets larger batches, never a queue of scripts that keeps
    /// its timers and drawing from running. A batch holds at most about kDeliveryBytes: the page
    /// spends time in proportion to a delivery's size, without a tick of its timers or a frame
    /// in between, and a backlog of a fast crawl reached megabytes that froze the window for a
    /// second (and 512 KB, about 110 crawled pages, still held it 50-200 ms); the rest follows as
    /// soon as the page has taken the batch.
    void emit(std::string message_json);
    static constexpr unsigned kEventBatchMs = 40;
    static constexpr std::size_t kDeliveryBytes = 128 * 1024;
    /// Deliveries come about as often as the page draws a frame, so batches of kDeliveryBytes
    /// carry about 5 MB a second, a fifth of what a fast crawl emits: the rest waited here (over
    /// a gigabyte in a 200,000-page crawl) and the rows reached the window minutes after the
    /// crawl had ended. A batch grows by kDeliveryBytes for each second a backlog has lasted, up
    /// to this; the first seconds of a burst, when the crawl takes every core, stay in small
    /// batches that leave the page its turns.
    static constexpr std::size_t kBacklogDeliveryBytes = 512 * 1024;
    /// Between the batches of a backlog. Sent back to back, each as soon as the page had taken
    /// the last, they left the page's timers no turn for as long as the backlog lasted, up to
    /// 0.4 s in a fast crawl.
    static constexpr unsigned kBacklogGapMs = 10;
    /// Events waiting for the page, in bytes, past which an emitter off the main thread waits
    /// (at most kEmitPatience per event) until half of them have gone out: a crawl emits far
    /// faster than any page takes events in, and without a bound the queue held most of a
    /// 200,000-page crawl's events (800 MB) while the page caught up.
    static constexpr std::size_t kQueuedBytesLimit = 64 * 1024 * 1024;
    static constexpr std::chrono::seconds kEmitPatience{2};
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ExtraWindow>, std::less<>> windows;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;

private:
    [[noreturn]] void final_exit();
    std::mutex events_mutex_;
    struct Queued {
        std::string event;             // a message text, or
        std::function<void()> answer;  // a command answer that waits for the events before it
    };
    std::deque<Queued> queued_events_;  // oldest first
    std::size_t queued_bytes_ = 0;      // the texts of queued_events_
    std::condition_variable events_taken_;  // queued_bytes_ went down
    bool events_due_ = false;    // a delivery is scheduled
    bool backlog_ = false;       // the last delivery left events queued
    std::chrono::steady_clock::time_point backlog_since_;  // when the current backlog began
    int deliveries_running_ = 0;  // deliveries the page has not finished yet
    std::chrono::steady_clock::time_point delivery_started_;
    // A delivery the page has not finished after this long no longer holds the next one back
    // (a page that never answers must not lose its events).
    static constexpr std::chrono::milliseconds kDeliveryPatience{1000};
    void schedule_delivery_locked(unsigned delay_ms = kEventBatchMs);
    void delivery_done();
    void send_batch(std::string batch);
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
