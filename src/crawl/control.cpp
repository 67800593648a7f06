#include "crawl/control.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessaloom::crawl {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<CrawlControl>> crawls;
    // The latest cancel and the latest pause or resume that have run, for the crawls whose
    // command arrived before them but that register only now (0: none yet).
    std::uint64_t last_cancel = 0;
    std::uint64_t last_pause = 0;
    bool last_pause_value = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Calls `fn` with every live control whose command arrived before `arrival`; forgets those whose
// crawl has ended. The registry's lock is held.
template <class Fn>
void for_each_before(Registry& r, std::uint64_t arrival, Fn fn) {
    std::erase_if(r.crawls, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : r.crawls)
        if (auto control = weak.lock(); control && control->arrival < arrival) fn(*control);
}

}  // namespace

std::shared_ptr<CrawlControl> register_crawl(std::uint64_t arrival) {
    auto control = std::make_shared<CrawlControl>();
    control->arrival = arrival;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // What arrived after this crawl and has run already, in the order it arrived.
    const bool cancelled = r.last_cancel > arrival;
    const bool paused = r.last_pause > arrival;
    if (cancelled && paused && r.last_pause > r.last_cancel) {
        control->cancel();
        control->paused.store(r.last_pause_value);
    } else {
        if (paused) control->paused.store(r.last_pause_value);
        if (cancelled) control->cancel();
    }
    std::erase_if(r.crawls, [](const auto& weak) { return weak.expired(); });
    r.crawls.push_back(control);
    return control;
}

void set_running_crawls_paused(bool paused, std::uint64_t arrival) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (arrival > r.last_pause) {
        r.last_pause = arrival;
        r.last_pause_value = paused;
    }
    for_each_before(r, arrival, [paused](CrawlControl& c) { c.paused.store(paused); });
}

void cancel_running_crawls(std::uint64_t arrival) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.last_cancel = std::max(r.last_cancel, arrival);
    for_each_before(r, arrival, [](CrawlControl& c) { c.cancel(); });
}

std::size_t running_crawls() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.crawls, [](const auto& weak) { return weak.expired(); });
    return r.crawls.size();
}

}  // namespace tessaloom::crawl
