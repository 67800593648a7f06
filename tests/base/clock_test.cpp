/*
 * Checks that the clock can be replaced and that sums stop at the 64-bit limits.
 */
#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <limits>

TEST(Clock, TestClockAndSaturation) {
    tessaloom::set_clock_for_tests([] { return std::int64_t{1234}; });
    EXPECT_EQ(tessaloom::now_unix(), 1234);
    EXPECT_EQ(tessaloom::now_unix_string(), "1234");
    // An empty function brings the real time back; 1234 would fail the next check.
    tessaloom::set_clock_for_tests({});
    EXPECT_GT(tessaloom::now_unix(), 1700000000);

    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(tessaloom::saturating_add(max, 1), max);
    EXPECT_EQ(tessaloom::saturating_sub(min, 1), min);
    // The exact answer is 2^63, one above max.
    EXPECT_EQ(tessaloom::saturating_sub(0, min), max);
    EXPECT_EQ(tessaloom::saturating_add(2, 3), 5);
}
