#pragma once
// The shared runtime: a pool of threads that may block (HTTP, SQLite, waits). It grows on demand
// up to a cap and lets idle threads go, so a task never waits behind another task's blocking call.
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

namespace tessaloom::runtime {

/// Runs `task` on a pool thread, detached. Exceptions escaping the task are logged and swallowed.
void spawn(std::function<void()> task);

/// Runs `fn` on a pool thread and hands back its outcome.
template <class F>
auto spawn_with_future(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto p = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = p->get_future();
    spawn([p] { (*p)(); });
    return fut;
}

/// Threads alive now (busy or idle), for tests and benchmarks.
std::size_t pool_thread_count();

/// The scheduling priority (nice value) background threads run at.
inline constexpr int kBackgroundNice = 10;

/// Lowers the calling thread's scheduling priority to kBackgroundNice. An unprivileged thread
/// cannot raise it again, and threads it starts inherit it, so only threads that end with their
/// work call it.
void lower_this_thread_priority();

/// Runs `fn` on a thread of its own at the background priority and hands back its outcome: for
/// long CPU-bound work, such as a crawl's workers, that must leave the window's threads (the
/// program's main thread and the web process) their turn when the cores are all taken. On an
/// otherwise idle machine it runs as fast as at the normal priority.
template <class F>
auto spawn_background_with_future(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::move(fn));
    auto fut = task.get_future();
    std::thread([task = std::move(task)]() mutable {
        lower_this_thread_priority();
        task();
    }).detach();
    return fut;
}

}  // namespace tessaloom::runtime
