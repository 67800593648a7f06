#pragma once
// robots.txt as the crawl reads it: RFC 9309 line syntax, longest match and pattern characters,
// but every group whose user agent occurs in ours applies (they are not ranked by specificity).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::net {

struct RobotsGroup {
    std::vector<std::string> user_agents;  // as written
    std::vector<std::string> allow;
    std::vector<std::string> disallow;
};

/// The groups of one file in file order; empty rules allow everything.
struct RobotsRules {
    std::vector<RobotsGroup> groups;
};

/// Only this much of a file is read; a line cut by the limit is dropped.
inline constexpr std::size_t kRobotsMaxBytes = 500 * 1024;

RobotsRules parse_robots_txt(std::string_view text);

/// Whether `path` (with its query) may be fetched by `user_agent`.
bool robots_is_allowed(const RobotsRules& rules, std::string_view user_agent, std::string_view path);

/// "*" matches any run of characters, a final "$" anchors at the end; the empty pattern matches
/// nothing. Byte-exact and case-sensitive.
bool robots_pattern_matches(std::string_view pattern, std::string_view path);

}  // namespace tessaloom::net
