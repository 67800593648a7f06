#pragma once
// Pause and cancel of the crawls that are running. Every crawl has a control of its own, made
// when the crawl starts and forgotten when it ends. The pause and cancel commands reach every
// crawl running at that moment; a crawl started afterwards begins unpaused and uncancelled, and
// it never revives an earlier one that was cancelled.
#include <atomic>
#include <cstddef>
#include <memory>

namespace tessaloom::crawl {

struct CrawlControl {
    /// Workers hold their next job while this is set.
    std::atomic<bool> paused{false};
    /// The crawl's wait ends and every worker drops the next job it takes.
    std::atomic<bool> cancelled{false};

    /// Cancels as the cancel command does: paused first, so an un-pause cannot revive the crawl.
    void cancel() {
        paused.store(true);
        cancelled.store(true);
    }
};

/// A control for a crawl that starts now, reached by the two functions below for as long as the
/// crawl holds it.
std::shared_ptr<CrawlControl> register_crawl();

/// Pauses (true) or resumes (false) every running crawl.
void set_running_crawls_paused(bool paused);

/// Cancels every running crawl.
void cancel_running_crawls();

/// How many crawls hold a control at this moment.
std::size_t running_crawls();

}  // namespace tessaloom::crawl
