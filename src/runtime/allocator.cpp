#include "runtime/allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tessaloom::runtime {

namespace {

constexpr auto kReleaseInterval = std::chrono::seconds(1);

}  // namespace

void tune_allocator() {
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // A thread's heap gives back the free memory at its top once more than 4 MB of it gather; a
    // page's own work stays below that and is reused. glibc's release of free memory (the trim
    // below) leaves the tops of threads' heaps alone, so with 64 MB every heap kept what its
    // largest moment had left there: a 50,000-page crawl of the realistic site held 25-30 MB
    // more at its peak for that alone.
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    // glibc gives threads up to eight heaps per core; a crawl's sixteen workers each took one, and
    // the small blocks a crawl keeps (known addresses, queued links, kept records) scattered over
    // all of them held their freed pages resident: a 50,000-page crawl of the realistic site held
    // 380 MB, 100 MB of live blocks. One heap per core keeps the threads apart enough.
    const unsigned cores = std::thread::hardware_concurrency();
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(8u, cores)));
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
