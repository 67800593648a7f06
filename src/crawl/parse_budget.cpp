#include "crawl/parse_budget.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

struct MarkupCounts {
    std::size_t tags = 0, attributes = 0, hrefs = 0, srcs = 0;

    // An attribute's `=` at `at`: "href=" and "src=" in any case name a link or a script.
    void equals_at(std::string_view body, std::size_t at) {
        ++attributes;
        if (at >= 4 && iequals_ascii(body.substr(at - 4, 4), "href")) ++hrefs;
        else if (at >= 3 && iequals_ascii(body.substr(at - 3, 3), "src")) ++srcs;
    }
};

// One pass over the body, 16 bytes at a time: this runs on every fetched page before it is read,
// so it must cost little beside the parse.
MarkupCounts count_markup(std::string_view body) {
    MarkupCounts counts;
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const std::size_t n = body.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i eq = _mm_set1_epi8('=');
    while (i + 16 <= n) {
        // Byte counters of `<` gathered over at most 255 blocks, then summed.
        __m128i tags = _mm_setzero_si128();
        for (int block = 0; block < 255 && i + 16 <= n; ++block, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            tags = _mm_sub_epi8(tags, _mm_cmpeq_epi8(v, lt));
            for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eq))); m != 0; m &= m - 1)
                counts.equals_at(body, i + static_cast<std::size_t>(__builtin_ctz(m)));
        }
        const __m128i sums = _mm_sad_epu8(tags, _mm_setzero_si128());
        counts.tags += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                       static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '<') ++counts.tags;
        else if (p[i] == '=') counts.equals_at(body, i);
    }
    return counts;
}

}  // namespace

std::size_t ParseBudget::cost_of(std::string_view body, std::size_t address_length) {
    const MarkupCounts m = count_markup(body);
    const std::size_t links = std::min(m.hrefs, kKeptHrefs) + std::min(m.srcs, kKeptSrcs);
    return body.size() * kPerByte + m.tags * kPerTag + m.attributes * kPerAttribute +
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
