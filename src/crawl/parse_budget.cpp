#include "crawl/parse_budget.hpp"

#include <algorithm>

namespace tessaloom::crawl {
namespace {

// Measured on pages of one repeated shape: about 3.5 bytes per byte of text for the copies, and
// 200 to 600 bytes of tree per tag (the high end for tags with attributes, counted again below).
constexpr std::size_t kPerByte = 8;
constexpr std::size_t kPerTag = 300;
constexpr std::size_t kPerAttribute = 200;

}  // namespace

std::size_t ParseBudget::cost_of(std::string_view body) {
    const auto tags = static_cast<std::size_t>(std::ranges::count(body, '<'));
    const auto attributes = static_cast<std::size_t>(std::ranges::count(body, '='));
    return body.size() * kPerByte + tags * kPerTag + attributes * kPerAttribute;
}

ParseBudget::Lease ParseBudget::acquire(std::size_t cost) {
    cost = std::min(cost, capacity_);
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return in_use_ + cost <= capacity_; });
    in_use_ += cost;
    return Lease(*this, cost);
}

void ParseBudget::release(std::size_t cost) {
    {
        std::lock_guard lock(mutex_);
        in_use_ -= cost;
    }
    freed_.notify_all();
}

}  // namespace tessaloom::crawl
