/*
 * Supplies the time in whole Unix seconds, from a replacement function if one is set and otherwise
 * from the system clock, and does clamped arithmetic on such values.
 */
#include "base/clock.hpp"

#include <chrono>
#include <limits>
#include <mutex>

namespace tessaloom {
namespace {
std::mutex g_clock_mutex;
std::function<std::int64_t()> g_clock;
}  // namespace

std::int64_t now_unix() {
    {
        std::lock_guard lock(g_clock_mutex);
        // Runs with the lock held, so the replacement must not call now_unix or
        // set_clock_for_tests itself. Its value is returned as is, even below zero.
        if (g_clock) return g_clock();
    }
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    return secs < 0 ? 0 : secs;
}

std::string now_unix_string() { return std::to_string(now_unix()); }

void set_clock_for_tests(std::function<std::int64_t()> clock) {
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // A sum overflows only when both signs agree, so the sign of b tells which limit was passed.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Subtracting a negative number moves upwards: 0 minus the int64 minimum gives the maximum.
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

}  // namespace tessaloom
