#include "crawl/trap_guard.hpp"

#include <fmt/format.h>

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

}  // namespace

std::string describe_trap_limits(const TrapLimits& limits) {
    return fmt::format(
        "trap guard: links longer than {} characters, paths with one segment more than {} times in a row, "
        "and more than {} query variants of one path are not followed",
        limits.max_url_length, limits.max_segment_repeats, limits.max_query_variants);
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

}  // namespace tessaloom::crawl
