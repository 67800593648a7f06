#pragma once
// Wall-clock time in whole Unix seconds through one replaceable source, so tests can set the time.
#include <cstdint>
#include <functional>
#include <string>

namespace tessaloom {

/// Seconds since 1970; a clock set before 1970 gives 0.
std::int64_t now_unix();

/// The same value written as decimal digits, the TEXT form stored in the database.
std::string now_unix_string();

/// Replaces the clock (tests only); an empty function restores the system clock.
void set_clock_for_tests(std::function<std::int64_t()> clock);

/// a + b and a - b without overflow: the result sticks at the int64 limits.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace tessaloom
