#pragma once
// The shared runtime: a pool of threads that may block (HTTP, SQLite, waits). It grows on demand
// up to a cap and lets idle threads go, so a task never waits behind another task's blocking call.
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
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

}  // namespace tessaloom::runtime
