#pragma once
// Cancellation and sleeps that end at once when cancelled.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tessaloom::runtime {

class CancelToken {
public:
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_.exchange(true)) return;
            for (auto& [id, wake] : wakers_) wake();
        }
        cv_.notify_all();
    }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    /// Sleeps for `d` unless cancelled first. True when the full time passed.
    template <class Rep, class Period>
    bool sleep_for(std::chrono::duration<Rep, Period> d) {
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, d, [&] { return cancelled_.load(); });
    }

    /// Registers `wake` to run (once, under the token's lock, so it must be quick and must not
    /// touch the token) when the token is cancelled; for waits a condition variable cannot reach,
    /// such as a socket poll. Check cancelled() after registering: a token cancelled before
    /// does not call it.
    std::uint64_t add_waker(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wakers_.emplace(++last_waker_, std::move(wake));
        return last_waker_;
    }
    /// After this returns, the waker is not running and will never run.
    void remove_waker(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        wakers_.erase(id);
    }

private:
    std::atomic<bool> cancelled_{false};
    std::map<std::uint64_t, std::function<void()>> wakers_;
    std::uint64_t last_waker_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

}  // namespace tessaloom::runtime
