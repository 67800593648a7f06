#include "crawl/trap_guard.hpp"

#include <gtest/gtest.h>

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
    for (int m = 0; m < 3; ++m) EXPECT_FALSE(guard.refuse("https://h.test/cal?month=" + std::to_string(m)));
    const auto refused = guard.refuse("https://h.test/cal?month=99");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "more than 3 query variants of https://h.test/cal?month=");
    // Other parameter names, another path, or no query at all are other patterns.
    EXPECT_FALSE(guard.refuse("https://h.test/cal?year=1"));
    EXPECT_FALSE(guard.refuse("https://h.test/cal?month=1&day=2"));
    EXPECT_FALSE(guard.refuse("https://h.test/list?month=1"));
    EXPECT_FALSE(guard.refuse("https://h.test/cal"));

    EXPECT_TRUE(guard.first_report(*refused));
    EXPECT_FALSE(guard.first_report(*refused)) << "each pattern is reported once";
}
