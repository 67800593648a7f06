#include "seo/duplicates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seo = tessaloom::seo;
using tessaloom::DuplicateGroup;
using tessaloom::DuplicatePage;

namespace {

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

struct Input {
    std::vector<std::uint64_t> fingerprints;
    std::vector<DuplicatePage> pages;

    void add(std::uint64_t fp, std::string url) {
        const auto id = static_cast<std::int64_t>(pages.size() + 1);
        fingerprints.push_back(fp);
        pages.push_back({id, std::move(url), "t" + std::to_string(id), 100});
    }
    std::vector<DuplicateGroup> group(std::uint32_t max_distance) const {
        return seo::group_duplicates(fingerprints, pages, max_distance);
    }
};

std::vector<std::int64_t> ids(const DuplicateGroup& g) {
    std::vector<std::int64_t> out;
    for (const auto& p : g.pages) out.push_back(p.id);
    return out;
}

// Fingerprints sharing band 0 with `base` whose other bands are random, so that no two of them
// lie within a few bits of each other.
void add_band0_fillers(Input& in, std::uint64_t base, int count, std::uint64_t seed) {
    for (int i = 0; i < count; ++i)
        in.add((splitmix(seed) & ~0xFFFFULL) | (base & 0xFFFF), "https://h/f" + std::to_string(i));
}

}  // namespace

TEST(Duplicates, SimilarityFromWidestDistance) {
    const std::pair<unsigned, double> cases[] = {{0, 100.0}, {1, 98.4}, {2, 96.9}, {3, 95.3},
                                                 {4, 93.8},  {6, 90.6}, {10, 84.4}, {64, 0.0}};
    for (auto [w, s] : cases) EXPECT_EQ(seo::group_similarity(w), s) << w;
}

TEST(Duplicates, UnionFindCompressesPaths) {
    std::vector<std::uint32_t> parents = {1, 2, 3, 3};
    EXPECT_EQ(seo::uf_find(parents, 0), 3u);
    EXPECT_EQ(parents, (std::vector<std::uint32_t>{3, 3, 3, 3}));
}

TEST(Duplicates, ChainsJoinAndReportTheirWidestDistance) {
    // A–B and B–C differ by 3 bits, A–C by 6; all share bands 1 to 3.
    Input in;
    in.add(0x123456789ABC0000ULL, "https://h/a");
    in.add(0x123456789ABC0007ULL, "https://h/b");
    in.add(0x123456789ABC0038ULL, "https://h/c");
    in.add(0x0F0F0F0F0F0F0F0FULL, "https://h/alone");
    const auto groups = in.group(3);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(ids(groups[0]), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(groups[0].similarity, 90.6);

    // Below the pair distance nothing joins; at 6 the widest distance is the same.
    EXPECT_TRUE(in.group(2).empty());
    EXPECT_EQ(in.group(6)[0].similarity, 90.6);
}

TEST(Duplicates, ThresholdsAndBands) {
    Input in;
    in.add(0xAAAA0000BBBB0000ULL, "https://h/1");
    in.add(0xAAAA0000BBBB0000ULL, "https://h/2");  // identical to 1
    in.add(0xAAAA0000BBBB000FULL, "https://h/3");  // 4 bits from 1
    in.add(0x0001000100010001ULL, "https://h/4");
    in.add(0x0000000000000000ULL, "https://h/5");  // 4 bits from 4, one in every band
    EXPECT_EQ(in.group(0).size(), 1u);
    EXPECT_EQ(ids(in.group(0)[0]), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(in.group(0)[0].similarity, 100.0);
    const auto at4 = in.group(4);
    ASSERT_EQ(at4.size(), 1u);  // 4 and 5 share no band and are never compared
    EXPECT_EQ(ids(at4[0]), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(at4[0].similarity, 93.8);
    EXPECT_EQ(in.group(16).size(), 1u);

    EXPECT_TRUE(Input{}.group(3).empty());
    Input one;
    one.add(1, "https://h/");
    EXPECT_TRUE(one.group(3).empty());
}

TEST(Duplicates, OversizeBandBucketsAreSkipped) {
    // X and Y differ by one bit in each of bands 1 to 3, so band 0 is their only shared band.
    const std::uint64_t x = 0x1111222233334444ULL;
    const std::uint64_t y = x ^ 0x0001000100010000ULL;
    for (int fillers : {1998, 1999}) {
        Input in;
        in.add(x, "https://h/x");
        in.add(y, "https://h/y");
        add_band0_fillers(in, x, fillers, 42);
        const auto groups = in.group(3);
        if (fillers == 1998) {  // 2,000 fingerprints in the bucket: compared
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(ids(groups[0]), (std::vector<std::int64_t>{1, 2}));
        } else {  // 2,001: skipped
            EXPECT_TRUE(groups.empty());
        }
    }
}

TEST(Duplicates, ManyIdenticalPagesStillFormOneGroup) {
    // Templates and soft 404s: 5,000 pages with one fingerprint, beside near-duplicates of it
    // that are reached through the band index.
    Input in;
    const std::uint64_t fp = 0xDEADBEEFCAFEF00DULL;
    for (int i = 0; i < 5000; ++i) in.add(fp, "https://h/404?p=" + std::to_string(i));
    in.add(fp ^ 1, "https://h/near");
    const auto groups = in.group(3);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].pages.size(), 5001u);
    EXPECT_EQ(groups[0].similarity, 98.4);
    EXPECT_EQ(groups[0].suggested_canonical, "https://h/near");
}

TEST(Duplicates, OrderWithinAndAcrossGroups) {
    Input in;
    in.add(0x5555, "https://h/pair?x=1");     // 1: group of two
    in.add(0xABCD0000, "https://h/long-url");  // 2: group of three
    in.add(0xABCD0000, "https://h/b");         // 3
    in.add(0x5555, "https://h/pair");          // 4
    in.add(0xABCD0001, "https://h/a");         // 5: same length as 3, later in the input
    const auto groups = in.group(3);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(ids(groups[0]), (std::vector<std::int64_t>{3, 5, 2}));
    EXPECT_EQ(groups[0].suggested_canonical, "https://h/b");
    EXPECT_EQ(ids(groups[1]), (std::vector<std::int64_t>{4, 1}));
    EXPECT_EQ(groups[1].suggested_canonical, "https://h/pair");
    EXPECT_EQ(tessaloom::dump_json(tessaloom::json(groups[1])),
              R"({"similarity":100.0,"pages":[{"id":4,"url":"https://h/pair","title":"t4","word_count":100},)"
              R"({"id":1,"url":"https://h/pair?x=1","title":"t1","word_count":100}],)"
              R"("suggested_canonical":"https://h/pair"})");
}
