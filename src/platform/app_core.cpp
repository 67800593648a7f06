#include "platform/app_core.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "base/json_write.hpp"
#include "base/log.hpp"
#include "platform/extra_window.hpp"
#include "platform/main_thread.hpp"
#include "platform/session_services.hpp"

namespace tessaloom::platform {
namespace {

constexpr std::string_view kTarget = "tessaloom::platform";

// The one application of the process; never destroyed (the process ends without unwinding).
std::shared_ptr<AppCore>& the_core() {
    static auto* core = new std::shared_ptr<AppCore>();
    return *core;
}

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// Without a GPU render node the engine's GPU painting runs on Mesa's software rasteriser, on the
// page's own thread: compiling its shaders alone held the window about 0.2 s when the first rows
// of a crawl were drawn, and it kept about 180 MB more. The engine's CPU painting is then the
// faster path. A user's own setting of the variable stands.
void paint_on_cpu_without_gpu() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return;
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
}

}  // namespace

void fatal_error(std::string_view message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    _exit(101);
}

// ---- AppBuilder -------------------------------------------------------------------------

AppBuilder& AppBuilder::setup(std::function<Result<void>(const AppHandle&)> hook) {
    setup_ = std::move(hook);
    return *this;
}
AppBuilder& AppBuilder::service(ServicePlugin plugin) {
    services_.push_back(std::move(plugin));
    return *this;
}
AppBuilder& AppBuilder::on_window_event(
    std::function<bool(const AppHandle&, std::string_view, WindowEvent)> handler) {
    window_event_ = std::move(handler);
    return *this;
}
AppBuilder& AppBuilder::invoke_handler(std::function<bool(const AppHandle&, Call&)> handler) {
    invoke_ = std::move(handler);
    return *this;
}

Result<AppHandle> AppBuilder::build(Config config) {
    if (the_core()) return fail("the application is already built");
    mark_main_thread();
    // The desktop pairs a window with its launcher and icon by this name (the Wayland app id and
    // the X11 window class), so it is the installed desktop entry's name.
    g_set_prgname(QV_APP_ID);
    paint_on_cpu_without_gpu();  // before any web process starts
    // After the last change to the environment: the warming thread reads it while the toolkit starts.
    warm_session_services();
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
    gdk_set_program_class(QV_APP_ID);  // after start-up, which sets its own from the name
    auto core = std::make_shared<AppCore>();
    core->self = core;
    core->config = std::move(config);
    core->setup = std::move(setup_);
    core->window_event = std::move(window_event_);
    core->invoke = std::move(invoke_);
    for (auto& plugin : services_) {
        for (auto& op : plugin.operations) core->services[op.name] = std::move(op.handler);
        if (plugin.attach_main_view) core->attachers.push_back(std::move(plugin.attach_main_view));
    }
    the_core() = core;
    return AppHandle(core);
}

[[noreturn]] void run(const AppHandle& app) {
    AppCore* core = app.core();
    if (!core) fatal_error("Failed to setup app: the application was not built");
    core->create_main_window();
    if (core->setup) {
        if (auto r = core->setup(app); !r)
            fatal_error("Failed to setup app: error encountered during setup hook: " + r.error());
    }
    gtk_main();
    core->exit_process(0);
}

// ---- AppHandle --------------------------------------------------------------------------

void AppHandle::emit(std::string_view event, const json& payload) const {
    if (!core_) return;
    json message = {{"event", std::string(event)}, {"payload", payload}};
    core_->emit(dump_json(message));
}

Result<WindowPtr> AppHandle::create_window(WindowOptions options) const {
    if (!core_) return fail("no application to open a window in");
    auto core = core_;
    return run_on_main_wait([core, options = std::move(options)]() mutable {
        return create_extra_window(*core, std::move(options));
    });
}

WindowPtr AppHandle::find_window(std::string_view label) const {
    if (!core_) return nullptr;
    std::lock_guard lock(core_->mutex);
    auto it = core_->windows.find(label);
    return it == core_->windows.end() ? nullptr : it->second;
}

void AppHandle::exit(int code) const {
    if (!core_) {
        std::fflush(nullptr);
        _exit(code);
    }
    auto core = core_;
    if (is_main_thread()) core->exit_process(code);
    run_on_main([core, code] { core->exit_process(code); });
    // The main thread ends the process; this thread only waits for it.
    while (true) pause();
}

void AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->states[type] = std::move(value);
}

std::shared_ptr<void> AppHandle::get_state(std::type_index type) const {
    if (!core_) return nullptr;
    std::lock_guard lock(core_->mutex);
    auto it = core_->states.find(type);
    return it == core_->states.end() ? nullptr : it->second;
}

std::future<Result<json>> Window::evaluate(std::string script, std::optional<std::string> world) {
    auto promise = std::make_shared<std::promise<Result<json>>>();
    auto fut = promise->get_future();
    evaluate(std::move(script), std::move(world), [promise](Result<json> r) { promise->set_value(std::move(r)); });
    return fut;
}

// ---- AppCore ----------------------------------------------------------------------------

WebKitWebContext* new_extra_context() {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
    return context;
}

WebKitWebContext* AppCore::extra_context() {
    if (!extra_context_) extra_context_ = new_extra_context();
    return extra_context_;
}

void AppCore::emit(std::string message_json) {
    std::unique_lock lock(events_mutex_);
    // The main thread delivers the events: it must never wait for them to go out.
    if (events_.over_limit() && !is_main_thread())
        events_taken_.wait_for(lock, kEmitPatience, [this] { return events_.drained(); });
    schedule_delivery(events_.push_event(std::move(message_json), std::chrono::steady_clock::now()));
}

void AppCore::schedule_delivery(EventQueue::Wake wake) {
    if (!wake) return;
    // The timer holds the core until it has fired; g_timeout_add may be called from any thread.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, *wake,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<AppCore>*>(data))->deliver_events();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<AppCore>(self.lock()),
        [](gpointer data) { delete static_cast<std::shared_ptr<AppCore>*>(data); });
}

void AppCore::delivery_done() {
    std::lock_guard lock(events_mutex_);
    schedule_delivery(events_.done());
}

void AppCore::deliver_events() {
    std::string batch;
    std::vector<std::string> answers;
    {
        std::lock_guard lock(events_mutex_);
        auto take_answer = [&](std::uint64_t ticket) {
            auto it = waiting_answers_.find(ticket);
            if (it->second.page == page_generation) answers.push_back(std::move(it->second.text));
            waiting_answers_.erase(it);
        };
        if (!main_view)
            for (auto ticket : events_.drop_events()) waiting_answers_.erase(ticket);
        if (auto handout = events_.take(std::chrono::steady_clock::now())) {
            batch = std::move(handout->events);
            for (auto ticket : handout->answers) take_answer(ticket);
        }
    }
    events_taken_.notify_all();
    if (!batch.empty() || !answers.empty()) send_batch(std::move(batch), std::move(answers));
}

void AppCore::answer(std::uint64_t page, std::string answer_json) {
    if (page != page_generation || !main_view) return;  // the document that asked is gone
    {
        std::lock_guard lock(events_mutex_);
        EventQueue::Wake wake;
        if (events_.push_answer(next_answer_, wake)) {
            waiting_answers_.emplace(next_answer_++, WaitingAnswer{page, std::move(answer_json)});
            schedule_delivery(wake);
            return;
        }
    }
    std::vector<std::string> answers;
    answers.push_back(std::move(answer_json));
    send_batch({}, std::move(answers));
}

namespace {

// Answers longer than this reach the page in pieces of this size, a delivery each: the page took
// a 1 MB answer as one argument in a single task that held the window for a tenth of a second.
constexpr std::size_t kAnswerPiece = 128 * 1024;

// Text argument of a delivery. It must be UTF-8; events and answers are JSON written from UTF-8,
// and pieces are cut between characters, so this only mends.
GVariant* text_variant(std::string_view text) {
    gchar* copy = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)
                      ? g_strndup(text.data(), text.size())
                      : g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    return g_variant_new_take_string(copy);
}

}  // namespace

void AppCore::send_batch(std::string batch, std::vector<std::string> answers) {
    std::vector<std::string> whole;
    for (auto& answer : answers) {
        if (answer.size() <= kAnswerPiece) {
            whole.push_back(std::move(answer));
            continue;
        }
        // The events and answers before it go first, then its pieces, in order.
        if (!batch.empty() || !whole.empty())
            outbox_.push_back({std::exchange(batch, {}), std::exchange(whole, {}), {}, false});
        const auto pieces = utf8_pieces(answer, kAnswerPiece);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            outbox_.push_back({{}, {}, std::string(pieces[i]), i + 1 == pieces.size()});
    }
    if (!batch.empty() || !whole.empty()) outbox_.push_back({std::move(batch), std::move(whole), {}, false});
    send_outbox();
}

// Each piece goes once the page has taken the one before, so the page's timers and drawing get
// their turns in between (sent together, the page took them all in one go); whatever comes after
// a piece waits behind it, keeping the order.
void AppCore::send_outbox() {
    while (!piece_running_ && !outbox_.empty()) {
        Outgoing next = std::move(outbox_.front());
        outbox_.pop_front();
        if (!next.piece) {
            call_deliver(std::move(next.batch), std::move(next.answers));
            continue;
        }
        if (!main_view) continue;
        piece_running_ = true;
        static constexpr std::string_view kDeliverPiece =
            "window.__quorvaneDeliverPiece && window.__quorvaneDeliverPiece(piece, last)";
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert_value(&args, "piece", text_variant(*next.piece));
        // Arguments take numbers, texts and dictionaries, no truth values.
        g_variant_dict_insert_value(&args, "last", g_variant_new_int32(next.last_piece ? 1 : 0));
        GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
        auto taken = [](GObject* view, GAsyncResult* result, gpointer data) {
            auto core = static_cast<std::shared_ptr<AppCore>*>(data);
            if (JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                g_object_unref(value);
            if (*core) {
                (*core)->piece_running_ = false;
                (*core)->send_outbox();
            }
            delete core;
        };
        webkit_web_view_call_async_javascript_function(
            main_view, kDeliverPiece.data(), static_cast<gssize>(kDeliverPiece.size()), arguments, kBridgeWorld,
            nullptr, nullptr, taken, new std::shared_ptr<AppCore>(self.lock()));
        g_variant_unref(arguments);
    }
}

void AppCore::call_deliver(std::string batch, std::vector<std::string> answers) {
    // A delivery with events counts until the page has run it; answers alone are not waited for.
    const bool counted = !batch.empty();
    auto finished = [](GObject* view, GAsyncResult* result, gpointer data) {
        auto core = static_cast<std::shared_ptr<AppCore>*>(data);
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
            g_object_unref(value);
        if (*core) (*core)->delivery_done();
        delete core;
    };
    // The batch goes in as the argument of one fixed function, not as a literal inside a script
    // of its own: with a new script per batch the web process kept growing with the batches, as
    // the engine held on to them.
    static constexpr std::string_view kDeliver =
        "window.__quorvaneDeliver && window.__quorvaneDeliver(text, answers)";
    // Arguments take numbers, texts and dictionaries: the answers go as a dictionary keyed by
    // their order ("0", "1", ...), which the page reads back in that order.
    GVariantDict in_order;
    g_variant_dict_init(&in_order, nullptr);
    for (std::size_t i = 0; i < answers.size(); ++i)
        g_variant_dict_insert_value(&in_order, std::to_string(i).c_str(), text_variant(answers[i]));
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "text", text_variant(batch));
    g_variant_dict_insert_value(&args, "answers", g_variant_dict_end(&in_order));
    // WebKit takes a reference of its own and leaves the floating one: sunk here and dropped
    // after the call, or every batch's text would stay in this process.
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
    // Finished once the page has run the function, its event handlers included.
    webkit_web_view_call_async_javascript_function(
        main_view, kDeliver.data(), static_cast<gssize>(kDeliver.size()), arguments, kBridgeWorld, nullptr, nullptr,
        finished, new std::shared_ptr<AppCore>(counted ? self.lock() : nullptr));
    g_variant_unref(arguments);
}

void AppCore::handle_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    // The call is answered through the delivery of events, in the page's own world, never through
    // `reply`: an answer given there has to be a script value of the message's script context,
    // which the engine lets go once idle. Held by a slow command, that context was torn down in
    // the middle of the answer, and answers built in a context of the program's own left the
    // engine's memory corrupt. `reply` is answered (with nothing) as soon as this returns.
    json request;
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        request = json::parse(text, nullptr, false);
        g_free(text);
    }
    const json* id = request.is_object() && request.contains("id") ? &request["id"] : nullptr;
    if (!id || !id->is_number_unsigned() || !request.contains("name") || !request["name"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "invalid call");
        return;
    }
    const std::string id_text = id->dump();
    auto sink = [core = self.lock(), page = page_generation, id_text](Answer a) {
        std::string text = a.ok ? "{\"id\":" + id_text + ",\"ok\":true,\"value\":" + a.text + "}"
                                : "{\"id\":" + id_text + ",\"ok\":false,\"error\":" + dump_json(json(a.text)) + "}";
        // Events the command emitted before it answered reach the page before the answer: the
        // answer waits its turn behind them, in the batches they go out in.
        run_on_main([core, page, text = std::move(text)]() mutable { core->answer(page, std::move(text)); });
    };

    std::string name = request["name"].get<std::string>();
    json args = request.contains("args") ? std::move(request["args"]) : json::object();
    std::string kind = request.value("kind", std::string("command"));
    AppHandle app = handle();

    if (kind == "service") {
        auto it = services.find(name);
        Reply r(name, sink);
        if (it == services.end()) {
            r.error("Service " + name + " not found");
            return;
        }
        try {
            it->second(app, args, r);
        } catch (const std::exception& e) {
            r.error(e.what());
        }
        return;
    }
    Call call{name, std::move(args), Reply(name, sink)};
    bool handled = invoke && invoke(app, call);
    if (!handled) call.reply.error("Command " + name + " not found");
}

bool AppCore::window_event_of(std::string_view label, WindowEvent event) {
    return window_event && window_event(handle(), label, event);
}

void AppCore::exit_process(int code) {
    if (!closing_) {
        closing_ = true;
        exit_code_ = code;
        if (main_view && !page_closed) {
            // The interface first writes what it still holds (a settings change made just before
            // the close waits for a short debounce), then gets its beforeunload and answers through
            // the view's "close" signal, which comes back here. A page that never answers does not
            // keep the process alive.
            g_timeout_add(1000, [](gpointer self) -> gboolean { static_cast<AppCore*>(self)->final_exit(); }, this);
            static constexpr char kFlush[] =
                "if (typeof window.__quorvaneBeforeClose === 'function') await window.__quorvaneBeforeClose()";
            webkit_web_view_call_async_javascript_function(
                main_view, kFlush, -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* view, GAsyncResult* result, gpointer) {
                    // Written or failed, the close goes on.
                    if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                        g_object_unref(v);
                    webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
                },
                nullptr);
            while (true) gtk_main_iteration();
        }
    }
    final_exit();
}

void AppCore::final_exit() {
    // Local storage travels from the web process to the network process, which writes it to
    // disk; give the last writes a moment before the process (and with it theirs) ends.
    if (main_view) g_usleep(150 * 1000);
    log::debug(kTarget, "exiting with code {}", exit_code_);
    std::fflush(nullptr);
    _exit(exit_code_);
}

}  // namespace tessaloom::platform
