#include "crawl/control.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessaloom::crawl {
namespace {

std::mutex registry_mutex;
std::vector<std::weak_ptr<CrawlControl>> registry;  // behind registry_mutex

// Calls `fn` with every live control; forgets those whose crawl has ended.
template <class Fn>
void for_each_running(Fn fn) {
    std::lock_guard lock(registry_mutex);
    std::erase_if(registry, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : registry)
        if (auto control = weak.lock()) fn(*control);
}

}  // namespace

std::shared_ptr<CrawlControl> register_crawl() {
    auto control = std::make_shared<CrawlControl>();
    std::lock_guard lock(registry_mutex);
    std::erase_if(registry, [](const auto& weak) { return weak.expired(); });
    registry.push_back(control);
    return control;
}

void set_running_crawls_paused(bool paused) {
    for_each_running([paused](CrawlControl& c) { c.paused.store(paused); });
}

void cancel_running_crawls() {
    for_each_running([](CrawlControl& c) { c.cancel(); });
}

std::size_t running_crawls() {
    std::size_t n = 0;
    for_each_running([&n](CrawlControl&) { ++n; });
    return n;
}

}  // namespace tessaloom::crawl
