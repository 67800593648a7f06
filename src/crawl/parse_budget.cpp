#include "crawl/parse_budget.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "crawl/page_parser.hpp"

namespace tessaloom::crawl {
namespace {

// Measured on pages of one repeated shape: about 3.5 bytes per byte of text for the copies, and
// 200 to 600 bytes of tree per tag (the high end for tags with attributes, counted again below).
constexpr std::size_t kPerByte = 8;
constexpr std::size_t kPerTag = 300;
constexpr std::size_t kPerAttribute = 200;
// A kept link is held once, by the page's link set; the links past those kept are resolved and
// dropped one at a time. `href` names links and style sheets, `src` scripts.
constexpr std::size_t kPerLink = 64;  // a text's own size and its place in the set
constexpr std::size_t kKeptHrefs = 2 * kMaxPageLinks;
constexpr std::size_t kKeptSrcs = kMaxPageLinks;

}  // namespace

std::size_t ParseBudget::cost_of(std::string_view body, std::size_t address_length) {
    const auto tags = static_cast<std::size_t>(std::ranges::count(body, '<'));
    const auto attributes = static_cast<std::size_t>(std::ranges::count(body, '='));
    std::size_t hrefs = 0, srcs = 0;
    for (auto at = body.find_first_of("hHsS"); at != std::string_view::npos; at = body.find_first_of("hHsS", at + 1)) {
        hrefs += iequals_ascii(body.substr(at, 5), "href=");
        srcs += iequals_ascii(body.substr(at, 4), "src=");
    }
    const std::size_t links = std::min(hrefs, kKeptHrefs) + std::min(srcs, kKeptSrcs);
    return body.size() * kPerByte + tags * kPerTag + attributes * kPerAttribute +
           links * (address_length + kPerLink);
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
