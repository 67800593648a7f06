#include "runtime/allocator.hpp"

#include <malloc.h>

#include <atomic>
#include <chrono>

namespace tessaloom::runtime {

namespace {

constexpr auto kReleaseInterval = std::chrono::seconds(1);

}  // namespace

void tune_allocator() {
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void release_free_memory() {
    // malloc_trim walks and locks every heap and unmaps pages process-wide, which interrupts every
    // core to flush its TLB; from a crawl's workers after each large page that cost more than the
    // pages. One caller at a time, and at most once per interval: a second's free memory kept is a
    // few heaps' worth, not the gigabytes the trim is for.
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> next_due{0};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep due = next_due.load(std::memory_order_relaxed);
    if (now < due) return;
    const Clock::rep after = now + std::chrono::duration_cast<Clock::duration>(kReleaseInterval).count();
    if (!next_due.compare_exchange_strong(due, after, std::memory_order_relaxed)) return;
    malloc_trim(0);
}

}  // namespace tessaloom::runtime
