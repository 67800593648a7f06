#pragma once
// Spider traps: sites that make up new addresses without end (a calendar whose every month links
// the next, paths that nest ever deeper, addresses that keep growing). The interface sends no
// depth or page limit, so without this guard such a crawl would never end.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom::crawl {

struct TrapLimits {
    std::size_t max_url_length = 2048;    // characters of the whole address
    std::size_t max_segment_repeats = 3;  // one path segment in a row, as in /a/a/a
    std::size_t max_query_variants = 500;  // addresses of one path that differ only in query values
};

/// The line that tells the user which limits a crawl keeps.
std::string describe_trap_limits(const TrapLimits& limits);

/// Decides which newly found links the crawl leaves alone. Not thread-safe: the crawl asks it
/// under the lock of its visited set, once for each link it has not seen before.
class TrapGuard {
public:
    explicit TrapGuard(TrapLimits limits = {}) : limits_(limits) {}

    /// Why `url` (a link the crawl has not met before) is not followed, or nothing. A query
    /// variant counts towards its path's limit when it is let through.
    std::optional<std::string> refuse(std::string_view url);

    /// True the first time a refusal of this kind and pattern is reported, so each is logged once.
    bool first_report(const std::string& reason);

    const TrapLimits& limits() const { return limits_; }

private:
    TrapLimits limits_;
    std::unordered_map<std::string, std::size_t> query_variants_;  // by path and parameter names
    std::unordered_set<std::string> reported_;
};

}  // namespace tessaloom::crawl
