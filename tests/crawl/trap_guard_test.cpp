/*
 * Checks how a crawl is kept out of endless address spaces. refuse() judges an address before it
 * is fetched, by its length, its repeated path segments and the number of query variants seen so
 * far. family_of() groups addresses, and page_read() gathers the fingerprints of the pages read in
 * each group until it closes one that only leads to more of the same. Both refuse() and
 * page_read() remember earlier calls, so the order of calls within a test is part of what it
 * checks.
 */
#include "crawl/trap_guard.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using tessaloom::crawl::TrapGuard;

TEST(TrapGuard, RefusesLongAddressesAndRepeatingSegments) {
    TrapGuard guard;
    const std::pair<std::string, bool> cases[] = {
        {"https://h.test/a/a/a/", false},
        {"https://h.test/a/a/a/a", true},
        {"https://h.test/a/a//a/a/x", true},  // empty segments do not break the run
        {"https://h.test/a/b/a/b/a/b/a/b", false},
        {"https://h.test/x/" + std::string(2048 - 17, 'y'), false},  // 2,048 characters exactly
        {"https://h.test/x/" + std::string(2048 - 16, 'y'), true},
        {"https://h.test/p?q=a/a/a/a", false},  // the query is no path
    };
    for (const auto& [url, refused] : cases) EXPECT_EQ(guard.refuse(url).has_value(), refused) << url.substr(0, 60);
    EXPECT_EQ(guard.refuse("https://h.test/a/a/a/a/a").value(),
              "path segment \"a\" more than 3 times in a row under https://h.test");
}

TEST(TrapGuard, StopsAQueryPatternAfterItsVariants) {
    TrapGuard guard({.max_query_variants = 3});
    // Months 0, 1 and 2 use up the three variants, so month 99 below is the fourth and is refused.
    for (int m = 0; m < 3; ++m) EXPECT_FALSE(guard.refuse("https://h.test/cal?month=" + std::to_string(m)));
    const auto refused = guard.refuse("https://h.test/cal?month=99");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "more than 3 query variants of https://h.test/cal?month=");
    // Other parameter names, another path, or no query at all are other patterns.
    EXPECT_FALSE(guard.refuse("https://h.test/cal?year=1"));
    // The pattern is made of the whole set of parameter names, so "month" together with "day" does
    // not count against "month" alone.
    EXPECT_FALSE(guard.refuse("https://h.test/cal?month=1&day=2"));
    EXPECT_FALSE(guard.refuse("https://h.test/list?month=1"));
    EXPECT_FALSE(guard.refuse("https://h.test/cal"));

    // Remembered by the text of the reason, which names the pattern and not the single address.
    EXPECT_TRUE(guard.first_report(*refused));
    EXPECT_FALSE(guard.first_report(*refused)) << "each pattern is reported once";
}

TEST(TrapGuard, FamiliesGroupAddressesByTheirLeadingSegments) {
    // At most two leading path segments are kept, and the query is dropped. A number, a session
    // segment or a long title becomes "#" and ends the family, so /cal/2024/05 and /cal/2031/11
    // fall together.
    const std::pair<std::string, std::string> cases[] = {
        {"https://h.test/cal/2024/05", "https://h.test/cal/#"},
        {"https://h.test/cal/2031/11?view=week", "https://h.test/cal/#"},
        {"https://h.test/(S(lit3py55t21z5v55vlm25s55))/about.aspx", "https://h.test/#"},
        {"https://h.test/shop/shoes/red", "https://h.test/shop/shoes"},
        {"https://h.test/shop/hats", "https://h.test/shop/hats"},
        {"https://h.test/t/a/next/a/a/next/", "https://h.test/t/a"},
        {"https://h.test/t/a/?s=xxxx", "https://h.test/t/a"},
        {"https://h.test/blog/an-unusually-long-title-of-a-post", "https://h.test/blog/#"},
        {"https://h.test/?s=a", "https://h.test"},
        {"https://h.test", "https://h.test"},
    };
    for (const auto& [url, family] : cases) EXPECT_EQ(TrapGuard::family_of(url), family) << url;
}

TEST(TrapGuard, ClosesAFamilyOfLookAlikePagesThatOnlyLeadToMoreOfThem) {
    // A family closes when five of its last five pages are alike, with fingerprints at most 3 bits
    // apart. Depth 0 leaves the distance from the shallowest page out of it.
    TrapGuard guard({.look_alike_window = 5, .look_alike_pages = 5, .look_alike_bits = 3, .look_alike_depth = 0});
    const std::string family = "https://h.test/cal/#";
    const std::uint64_t page = 0xF0F0'1234'5678'9ABCull;
    // Alike pages whose news lies mostly elsewhere, or that bring no news, never count.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(guard.page_read(family, "u", 0, page ^ (1ull << (i % 3)), 3, 1));
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(guard.page_read(family, "u", 0, page, 0, 0));
    // A distinct page among look-alikes counts against them while it is among the last five.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.page_read(family, "u", 0, page ^ 0b101, 2, 1));
    // ~page differs in all 64 bits. After the four look-alikes that follow, the last five pages
    // still include it, so only four are alike and the family stays open.
    EXPECT_FALSE(guard.page_read(family, "u", 0, ~page, 2, 2));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.page_read(family, "u", 0, page, 1, 1));
    EXPECT_FALSE(guard.closed(family));
    // This page pushes the distinct one out of the last five. It differs from the four before it
    // in 3 bits, just within the limit, which makes five of five.
    const auto reason = guard.page_read(family, "https://h.test/cal/2024/06", 0, page ^ 0b111, 2, 2);
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "5 of the last 5 pages under https://h.test/cal/# look alike and lead on only to more of them; "
                       "the last was https://h.test/cal/2024/06");
    EXPECT_TRUE(guard.closed(family));
    EXPECT_FALSE(guard.closed("https://h.test/cal/x")) << "other families stay open";
    EXPECT_FALSE(guard.page_read(family, "u", 0, page, 1, 1)) << "closing is said once";

    // Look-alike pages within a few links of their family's shallowest page are a site's own.
    TrapGuard near({.look_alike_window = 5, .look_alike_pages = 5, .look_alike_bits = 3, .look_alike_depth = 3});
    for (std::uint64_t depth : {1, 2, 3, 2, 3, 1, 3, 2, 3, 3, 3})
        EXPECT_FALSE(near.page_read(family, "u", depth, page, 2, 2)) << depth;
    // The shallowest page was at depth 1, so pages from depth 4 on count. Depths 4 to 7 give four,
    // and the page at depth 9 below is the fifth.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(near.page_read(family, "u", 4 + i, page, 1, 1));
    EXPECT_TRUE(near.page_read(family, "u", 9, page, 1, 1)) << "a trap goes on ever deeper";

    // Pages of one family that each say something of their own keep it open however many.
    TrapGuard shop({.look_alike_window = 5, .look_alike_pages = 4, .look_alike_bits = 3, .look_alike_depth = 0});
    // Seed of a xorshift generator. It must not be zero, since zero would stay zero and make all
    // the pages alike.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 5000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        EXPECT_FALSE(shop.page_read("https://h.test/product/#", "u", 0, x, 2, 2));
    }
}
