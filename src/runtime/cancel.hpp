#pragma once
// Cancellation and sleeps that end at once when cancelled.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessaloom::runtime {

class CancelToken {
public:
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            cancelled_.store(true);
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

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

}  // namespace tessaloom::runtime
