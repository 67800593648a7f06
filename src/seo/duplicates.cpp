#include "seo/duplicates.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>

namespace tessaloom::seo {
namespace {

constexpr int kBands = 4;

// The two pair loops spend their time in population counts. The baseline x86-64 target has no
// POPCNT instruction and counts bits in a dozen instructions, so they also come in a POPCNT
// variant, chosen once when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define QV_POPCNT_CLONES
#endif
constexpr std::size_t kBucketCount = 1 << 16;

std::uint32_t band_value(std::uint64_t fingerprint, int band) {
    return static_cast<std::uint32_t>((fingerprint >> (16 * band)) & 0xFFFF);
}

// The distinct fingerprints in order of first appearance, and which of them each position holds.
struct Distinct {
    std::vector<std::uint64_t> values;
    std::vector<std::uint32_t> of_position;
};

// An open-addressing table sized for the input: a million fingerprints take a few milliseconds,
// where a node-based map spends most of its time allocating.
Distinct distinct_fingerprints(std::span<const std::uint64_t> fingerprints) {
    Distinct out;
    out.of_position.resize(fingerprints.size());
    const std::size_t capacity = std::bit_ceil(fingerprints.size() * 2 + 2);
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> slots(capacity, 0);  // distinct index + 1; 0 is an empty slot
    for (std::size_t pos = 0; pos < fingerprints.size(); ++pos) {
        const std::uint64_t fp = fingerprints[pos];
        std::size_t slot = static_cast<std::size_t>((fp * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
        while (slots[slot] != 0 && out.values[slots[slot] - 1] != fp) slot = (slot + 1) & mask;
        if (slots[slot] == 0) {
            out.values.push_back(fp);
            slots[slot] = static_cast<std::uint32_t>(out.values.size());
        }
        out.of_position[pos] = slots[slot] - 1;
    }
    return out;
}

// Joins distinct fingerprints within `max_distance` bits that share a band value.
QV_POPCNT_CLONES void join_by_bands(const std::vector<std::uint64_t>& fps, std::uint32_t max_distance,
                   std::vector<std::uint32_t>& parents) {
    const std::size_t n = fps.size();
    // Bucket sizes of every band, kept so that a pair met again in a later band is recognised as
    // already compared: it shares an earlier band's value in a bucket that was not skipped.
    std::array<std::vector<std::uint32_t>, kBands> sizes;
    std::vector<std::uint32_t> order(n);
    std::vector<std::uint64_t> bucket;
    std::vector<std::uint32_t> starts(kBucketCount + 1);
    const auto kept = [](std::uint32_t size) { return size >= 2 && size <= kMaxBandBucket; };

    for (int b = 0; b < kBands; ++b) {
        auto& count = sizes[b];
        count.assign(kBucketCount, 0);
        for (std::uint64_t fp : fps) ++count[band_value(fp, b)];
        starts[0] = 0;
        for (std::size_t v = 0; v < kBucketCount; ++v) starts[v + 1] = starts[v] + count[v];
        std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
        for (std::uint32_t i = 0; i < n; ++i) order[fill[band_value(fps[i], b)]++] = i;  // ascending per bucket

        const auto compared_before = [&](std::uint64_t x, std::uint64_t y) {
            for (int e = 0; e < b; ++e) {
                const std::uint32_t v = band_value(x, e);
                if (v == band_value(y, e) && kept(sizes[e][v])) return true;
            }
            return false;
        };
        for (std::size_t v = 0; v < kBucketCount; ++v) {
            if (!kept(count[v])) continue;
            const std::uint32_t* members = order.data() + starts[v];
            bucket.clear();
            for (std::uint32_t k = 0; k < count[v]; ++k) bucket.push_back(fps[members[k]]);
            for (std::uint32_t x = 0; x + 1 < count[v]; ++x) {
                for (std::uint32_t y = x + 1; y < count[v]; ++y) {
                    if (hamming_distance(bucket[x], bucket[y]) > max_distance) continue;
                    if (b > 0 && compared_before(bucket[x], bucket[y])) continue;
                    const std::uint32_t ra = uf_find(parents, members[x]);
                    const std::uint32_t rb = uf_find(parents, members[y]);
                    if (ra != rb) parents[ra] = rb;
                }
            }
        }
    }
}

// Every pair, as the similarity figure must be exact: quadratic in the group's distinct
// fingerprints, which only a very loose threshold over a large crawl makes large.
QV_POPCNT_CLONES unsigned widest_distance(const std::vector<std::uint64_t>& fps) {
    unsigned widest = 0;
    for (std::size_t x = 0; x + 1 < fps.size() && widest < 64; ++x)
        for (std::size_t y = x + 1; y < fps.size(); ++y) widest = std::max(widest, hamming_distance(fps[x], fps[y]));
    return widest;
}

}  // namespace

double group_similarity(unsigned widest) {
    // Every factor is exact in binary, so only the final rounding decides: halves go up.
    return std::round((64.0 - widest) * 0.015625 * 100.0 * 10.0) / 10.0;
}

std::uint32_t uf_find(std::vector<std::uint32_t>& parents, std::uint32_t i) {
    std::uint32_t root = i;
    while (parents[root] != root) root = parents[root];
    while (parents[i] != root) {
        const std::uint32_t next = parents[i];
        parents[i] = root;
        i = next;
    }
    return root;
}

std::vector<FingerprintGroup> group_fingerprints(std::span<const std::uint64_t> fingerprints,
                                                 std::uint32_t max_distance) {
    const std::size_t m = fingerprints.size();
    if (m < 2) return {};
    const Distinct distinct = distinct_fingerprints(fingerprints);
    const std::size_t u = distinct.values.size();
    std::vector<std::uint32_t> parents(u);
    std::iota(parents.begin(), parents.end(), 0u);
    join_by_bands(distinct.values, max_distance, parents);

    // Positions per root, groups numbered by their first position.
    constexpr std::uint32_t kNone = UINT32_MAX;
    std::vector<std::uint32_t> size_of_root(u, 0);
    for (std::size_t pos = 0; pos < m; ++pos) ++size_of_root[uf_find(parents, distinct.of_position[pos])];
    std::vector<std::uint32_t> group_of_root(u, kNone);
    std::vector<FingerprintGroup> groups;
    for (std::size_t pos = 0; pos < m; ++pos) {
        const std::uint32_t root = parents[distinct.of_position[pos]];  // compressed above
        if (size_of_root[root] < 2) continue;
        if (group_of_root[root] == kNone) {
            group_of_root[root] = static_cast<std::uint32_t>(groups.size());
            groups.emplace_back().members.reserve(size_of_root[root]);
        }
        groups[group_of_root[root]].members.push_back(static_cast<std::uint32_t>(pos));
    }

    // The widest distance only needs each distinct fingerprint of a group once.
    std::vector<std::vector<std::uint64_t>> values(groups.size());
    for (std::uint32_t d = 0; d < u; ++d) {
        const std::uint32_t g = group_of_root[parents[d]];
        if (g != kNone) values[g].push_back(distinct.values[d]);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) groups[g].widest_distance = widest_distance(values[g]);
    return groups;
}

std::vector<DuplicateGroup> group_duplicates(std::span<const std::uint64_t> fingerprints,
                                             std::span<const DuplicatePage> pages, std::uint32_t max_distance) {
    std::vector<DuplicateGroup> out;
    for (const FingerprintGroup& found : group_fingerprints(fingerprints, max_distance)) {
        DuplicateGroup group;
        group.similarity = group_similarity(found.widest_distance);
        group.pages.reserve(found.members.size());
        for (std::uint32_t pos : found.members) group.pages.push_back(pages[pos]);
        std::stable_sort(group.pages.begin(), group.pages.end(),
                         [](const DuplicatePage& a, const DuplicatePage& b) { return a.url.size() < b.url.size(); });
        group.suggested_canonical = group.pages.front().url;
        out.push_back(std::move(group));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.pages.size() > b.pages.size(); });
    return out;
}

}  // namespace tessaloom::seo
