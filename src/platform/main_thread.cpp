#include "platform/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tessaloom::platform {
namespace {

std::atomic<std::thread::id> g_main_thread{};

gboolean run_once(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool is_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void run_on_main(std::function<void()> fn) {
    if (is_main_thread()) {
        fn();
        return;
    }
    // An idle source on the default context, never g_main_context_invoke: before the loop runs,
    // invoke would run the function on the calling thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
}

}  // namespace tessaloom::platform
