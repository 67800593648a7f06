#pragma once
// The GTK main loop owns the main thread: every GTK and WebKit call happens there. Other threads
// reach it only through run_on_main.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tessaloom::platform {

/// Records the calling thread as the main thread (start-up does this before the loop starts).
void mark_main_thread();
bool is_main_thread();

/// Queues `fn` on the main loop; runs it at once when called on the main thread.
void run_on_main(std::function<void()> fn);

/// Like run_on_main, but hands back the result. Never wait on the future from the main thread
/// unless you are on it already (then the function has run before this returns).
template <class F>
auto run_on_main_future(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    run_on_main([task] { (*task)(); });
    return fut;
}

/// Runs `fn` on the main thread and waits for its result (inline when already there).
template <class F>
auto run_on_main_wait(F fn) -> std::invoke_result_t<F> {
    if (is_main_thread()) return fn();
    return run_on_main_future(std::move(fn)).get();
}

}  // namespace tessaloom::platform
