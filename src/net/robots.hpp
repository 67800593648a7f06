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
    std::vector<std::string> allow;        // patterns, percent-encoding normalised
    std::vector<std::string> disallow;
};

/// The groups of one file in file order; empty rules allow everything.
struct RobotsRules {
    std::vector<RobotsGroup> groups;
};

/// Only this much of a file is read; a line cut by the limit is dropped.
inline constexpr std::size_t kRobotsMaxBytes = 500 * 1024;

/// Lines may end in LF, CRLF or a lone CR.
RobotsRules parse_robots_txt(std::string_view text);

/// A path or pattern in the form both sides are compared in: an encoded unreserved character
/// decoded ("%62" is "b"), every other encoding kept with upper-case hex ("%2f" is "%2F", never
/// "/"), and bytes a URI never carries raw (non-ASCII, blanks, controls) encoded, so "/café",
/// "/caf%C3%A9" and "/caf%c3%a9" are one path.
std::string robots_normalise(std::string_view path);

/// Whether `path` (with its query) may be fetched by `user_agent`; the path is compared after
/// robots_normalise.
bool robots_is_allowed(const RobotsRules& rules, std::string_view user_agent, std::string_view path);

/// "*" matches any run of characters, a final "$" anchors at the end; the empty pattern matches
/// nothing. Byte-exact and case-sensitive.
bool robots_pattern_matches(std::string_view pattern, std::string_view path);

}  // namespace tessaloom::net
