#include "crawl/trap_guard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace tessaloom::crawl {
namespace {

struct Parts {
    std::string_view origin;  // scheme and authority
    std::string_view path;
    std::string_view query;  // without "?"; empty when there is none
    bool has_query = false;
};

Parts split(std::string_view url) {
    Parts p;
    const auto sep = url.find("://");
    const auto path_begin = std::min(url.find('/', sep == std::string_view::npos ? 0 : sep + 3), url.size());
    p.origin = url.substr(0, path_begin);
    std::string_view rest = url.substr(path_begin);
    rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
    const auto q = rest.find('?');
    p.path = rest.substr(0, std::min(q, rest.size()));
    if (q != std::string_view::npos) {
        p.has_query = true;
        p.query = rest.substr(q + 1);
    }
    return p;
}

// The first segment of a path, so a long-address refusal is reported once per area of the site.
std::string_view first_segment(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    return path.substr(0, std::min(path.find('/'), path.size()));
}

// The segment that repeats more than `limit` times in a row, if any.
std::optional<std::string_view> repeated_segment(std::string_view path, std::size_t limit) {
    std::string_view previous;
    std::size_t run = 0;
    while (!path.empty()) {
        if (path.front() == '/') path.remove_prefix(1);
        const auto end = std::min(path.find('/'), path.size());
        const std::string_view segment = path.substr(0, end);
        path.remove_prefix(end);
        if (segment.empty()) continue;
        run = segment == previous ? run + 1 : 1;
        previous = segment;
        if (run > limit) return segment;
    }
    return std::nullopt;
}

// The query with its values left out: "month=&day=" for "month=3&day=1".
std::string parameter_names(std::string_view query) {
    std::string names;
    while (true) {
        const auto amp = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, amp);
        names.append(pair.substr(0, std::min(pair.find('='), pair.size())));
        if (pair.find('=') != std::string_view::npos) names.push_back('=');
        if (amp == query.size()) break;
        names.push_back('&');
        query.remove_prefix(amp + 1);
    }
    return names;
}

// Segments longer than this are no words but names made up per page (ids, slugs, session keys).
constexpr std::size_t kWordLength = 24;
constexpr std::size_t kFamilySegments = 2;

}  // namespace

std::string describe_trap_limits(const TrapLimits& limits) {
    return fmt::format(
        "trap guard: links longer than {} characters, paths with one segment more than {} times in a row, "
        "and more than {} query variants of one path are not followed, nor links from a family of pages once {} of its "
        "last {} look alike and lead on only to more of them",
        limits.max_url_length, limits.max_segment_repeats, limits.max_query_variants, limits.look_alike_pages,
        limits.look_alike_window);
}

std::optional<std::string> TrapGuard::refuse(std::string_view url) {
    const Parts parts = split(url);
    if (url.size() > limits_.max_url_length) {
        return fmt::format("address longer than {} characters under {}/{}", limits_.max_url_length, parts.origin,
                           first_segment(parts.path));
    }
    if (auto segment = repeated_segment(parts.path, limits_.max_segment_repeats)) {
        return fmt::format("path segment \"{}\" more than {} times in a row under {}", *segment,
                           limits_.max_segment_repeats, parts.origin);
    }
    if (!parts.has_query) return std::nullopt;
    std::string pattern = fmt::format("{}{}?{}", parts.origin, parts.path, parameter_names(parts.query));
    std::size_t& variants = query_variants_[pattern];
    if (variants >= limits_.max_query_variants)
        return fmt::format("more than {} query variants of {}", limits_.max_query_variants, pattern);
    ++variants;
    return std::nullopt;
}

bool TrapGuard::first_report(const std::string& reason) { return reported_.insert(reason).second; }

// At most two leading segments: a site's sections sit in the first and its items (a year, an id,
// a session key) in the second, while a trap that nests or grows does so below them, so however
// deep it goes its pages stay in one family. A segment that holds a digit or is longer than a
// word is made up per page and stands for any such segment; what follows it belongs to the item
// it names, so the family ends there: /cal/2024/05 and /cal/2031/11 are one family, and so are
// /(S(k2x…))/default.aspx and /(S(p7q…))/about.aspx, while /shop/shoes and /shop/hats are two.
std::string TrapGuard::family_of(std::string_view url) {
    const Parts parts = split(url);
    std::string family(parts.origin);
    std::string_view path = parts.path;
    for (std::size_t n = 0; n < kFamilySegments && !path.empty();) {
        if (path.front() == '/') path.remove_prefix(1);
        const auto end = std::min(path.find('/'), path.size());
        const std::string_view segment = path.substr(0, end);
        path.remove_prefix(end);
        if (segment.empty()) continue;
        family.push_back('/');
        const bool made_up = segment.size() > kWordLength ||
                             std::ranges::any_of(segment, [](char c) { return c >= '0' && c <= '9'; });
        family.append(made_up ? std::string_view("#") : segment);
        if (made_up) break;
        ++n;
    }
    return family;
}

std::optional<std::string> TrapGuard::closed(const std::string& family) const {
    const auto it = families_.find(family);
    if (it == families_.end()) return std::nullopt;
    return it->second.closed;
}

// A page counts towards a trap when it looks like one of its family's last pages and at least
// half of what it adds to the crawl lies in the family again: a calendar's next month, a deeper
// copy of itself, the same page under a new session key. A look-alike page whose news lies
// elsewhere (a listing, a page of a pagination) is the way into other pages, and does not count.
// A page unlike the family's last ones (even one that adds nothing) is content of its own and
// counts against. Pages too short for a fingerprint all share 0 and so look alike: they say too
// little to tell apart, and bare pages are the cheapest trap to serve.
std::optional<std::string> TrapGuard::page_read(const std::string& family, std::string_view page_url,
                                                std::uint64_t depth, std::uint64_t fingerprint, std::size_t new_links,
                                                std::size_t new_links_in_family) {
    Family& f = families_[family];
    if (f.closed) return std::nullopt;
    f.shallowest = std::min(f.shallowest, depth);
    const std::size_t known = std::min(f.seen, f.recent.size());
    const bool alike = std::any_of(f.recent.begin(), f.recent.begin() + static_cast<std::ptrdiff_t>(known),
                                   [&](std::uint64_t other) {
                                       return static_cast<unsigned>(std::popcount(other ^ fingerprint)) <=
                                              limits_.look_alike_bits;
                                   });
    f.recent[f.seen % f.recent.size()] = fingerprint;
    ++f.seen;
    if (alike && (new_links == 0 || 2 * new_links_in_family < new_links)) return std::nullopt;
    if (alike && depth - f.shallowest < limits_.look_alike_depth) return std::nullopt;
    f.history = (f.history << 1) | (alike ? 1 : 0);
    ++f.counted;
    const std::size_t window = std::min<std::size_t>(limits_.look_alike_window, 64);
    if (f.counted < window) return std::nullopt;
    const std::uint64_t mask = window == 64 ? ~0ull : (1ull << window) - 1;
    const auto alike_pages = static_cast<std::size_t>(std::popcount(f.history & mask));
    if (alike_pages < limits_.look_alike_pages) return std::nullopt;
    f.closed = fmt::format("{} of the last {} pages under {} look alike and lead on only to more of them",
                           alike_pages, window, family);
    return fmt::format("{}; the last was {}", *f.closed, page_url);
}

}  // namespace tessaloom::crawl
