#pragma once
// Pause and cancel of crawls. Every crawl has a control of its own, made the moment its command
// arrives and forgotten when the crawl ends. A pause or cancel reaches exactly the crawls whose
// command arrived before it, whatever each is doing (opening the database, preparing its
// rendering windows, crawling), and never a crawl whose command arrived after it; so "cancel, then
// a new crawl at once" never stops the new one, and a cancel sent the moment a crawl was started
// is never lost.
//
// Order is the order of arrival (runtime::next_arrival), not the order in which the tasks happen
// to run: a crawl that registers only after a cancel that arrived later has run is cancelled at
// registration.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/arrival.hpp"

namespace tessaloom::crawl {

struct CrawlControl {
    /// Workers hold their next job while this is set.
    std::atomic<bool> paused{false};
    /// The crawl's wait ends and every worker drops the next job it takes.
    std::atomic<bool> cancelled{false};
    /// When the crawl's command arrived.
    std::uint64_t arrival = 0;

    /// Cancels as the cancel command does: paused first, so an un-pause cannot revive the crawl.
    void cancel() {
        paused.store(true);
        cancelled.store(true);
    }
};

/// The control of a crawl whose command arrived as `arrival`, with the pauses and cancels that
/// arrived after it and have run already; later ones reach it for as long as the crawl holds it.
std::shared_ptr<CrawlControl> register_crawl(std::uint64_t arrival = runtime::next_arrival());

/// Pauses (true) or resumes (false) every crawl whose command arrived before `arrival`.
void set_running_crawls_paused(bool paused, std::uint64_t arrival = runtime::next_arrival());

/// Cancels every crawl whose command arrived before `arrival`.
void cancel_running_crawls(std::uint64_t arrival = runtime::next_arrival());

/// How many crawls hold a control at this moment.
std::size_t running_crawls();

}  // namespace tessaloom::crawl
