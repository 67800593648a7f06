#pragma once
// Near-duplicate groups among a crawl's fingerprinted pages.
//
// Pages with the same fingerprint always belong together and are joined first, through a hash
// map, whatever their number (templates and soft 404s come in thousands). The distinct
// fingerprints are then indexed by their four 16-bit bands: two fingerprints are compared only
// when they share a whole band value in a bucket of at most 2,000 distinct fingerprints, and
// are joined when they differ in at most `max_distance` bits. Groups are the connected parts of
// that graph, so a chain A–B–C is one group even when A and C lie further apart.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "models/records.hpp"

namespace tessaloom::seo {

inline constexpr std::size_t kMaxBandBucket = 2000;

/// Number of differing bits.
inline unsigned hamming_distance(std::uint64_t a, std::uint64_t b) {
    return static_cast<unsigned>(__builtin_popcountll(a ^ b));
}

/// (64 − widest) / 64 as a percentage with one decimal, halves rounded up.
double group_similarity(unsigned widest_distance);

/// The root of `i` in a parent array, compressing the path on the way.
std::uint32_t uf_find(std::vector<std::uint32_t>& parents, std::uint32_t i);

/// One group found among fingerprints: positions ascending, and the largest distance between
/// any two of them.
struct FingerprintGroup {
    std::vector<std::uint32_t> members;
    unsigned widest_distance = 0;
};

/// Groups of at least two positions, ordered by their first position.
std::vector<FingerprintGroup> group_fingerprints(std::span<const std::uint64_t> fingerprints,
                                                 std::uint32_t max_distance);

/// The answer's groups: `pages[i]` carries fingerprint `fingerprints[i]` (both spans the same
/// length). Within a group the pages are ordered by URL length, shortest first (ties keep their
/// input order), and the first is the suggested canonical; groups come largest first (ties by
/// their first page in the input).
std::vector<DuplicateGroup> group_duplicates(std::span<const std::uint64_t> fingerprints,
                                             std::span<const DuplicatePage> pages, std::uint32_t max_distance);

}  // namespace tessaloom::seo
