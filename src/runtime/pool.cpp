/*
 * Runs tasks on detached threads, starting one when too few are idle and ending each after ten
 * idle seconds. spawn queues a task and then wakes a waiting thread or starts a new one; run is
 * the loop those threads live in, taking tasks in the order queued. The queue and both counters
 * are shared by all of them and touched only with mutex_ held.
 */
#include "runtime/pool.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "base/log.hpp"

namespace tessaloom::runtime {
namespace {

constexpr std::size_t kMaxThreads = 1024;
constexpr auto kIdleTimeout = std::chrono::seconds(10);
constexpr const char* kTarget = "tessaloom::runtime";

class Pool {
public:
    void spawn(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(task));
        // The new task is already queued, so this asks for one idle thread per queued task. A
        // thread notified but not yet awake still counts as idle: with idle_ 1 and an earlier task
        // still queued, 1 > 1 fails and a new thread starts.
        if (idle_ > queue_.size() - 1) {
            cv_.notify_one();
            return;
        }
        if (threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { run(); }).detach();
        } else {
            cv_.notify_one();  // at the cap: the task waits for a free thread
        }
    }

    std::size_t threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            if (queue_.empty()) {
                ++idle_;
                bool woke = cv_.wait_for(lock, kIdleTimeout, [this] { return !queue_.empty(); });
                --idle_;
                // Timed out with the queue still empty. The lock is held until the return, so
                // spawn cannot count on this thread.
                if (!woke) {
                    --threads_;
                    return;
                }
            }
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                log::error(kTarget, "task failed: {}", e.what());
            } catch (...) {
                log::error(kTarget, "task failed with an unknown exception");
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

Pool& pool() {
    static Pool* p = new Pool();  // never destroyed: detached threads may outlive main()
    return *p;
}

}  // namespace

void spawn(std::function<void()> task) { pool().spawn(std::move(task)); }
std::size_t pool_thread_count() { return pool().threads(); }

void lower_this_thread_priority() {
    // On Linux the nice value belongs to the thread named by its id, not to the whole process.
    const auto tid = static_cast<id_t>(gettid());
    // getpriority can rightly return -1, so only errno tells a failure from that value, and it
    // must be cleared first.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && now < kBackgroundNice && setpriority(PRIO_PROCESS, tid, kBackgroundNice) != 0)
        log::warn(kTarget, "could not lower a background thread's priority: {}", std::strerror(errno));
}

}  // namespace tessaloom::runtime
