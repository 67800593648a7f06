#include "net/robots.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.hpp"

namespace tessaloom::net {
namespace {

std::string_view capped(std::string_view text) {
    if (text.size() <= kRobotsMaxBytes) return text;
    text = text.substr(0, kRobotsMaxBytes);
    // A rule cut in half would be a shorter, wider rule: drop the partial line.
    const auto last_newline = text.find_last_of("\r\n");
    return last_newline == std::string_view::npos ? std::string_view{} : text.substr(0, last_newline);
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Characters a URI never carries raw: they are compared in their percent-encoded form.
bool needs_encoding(unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the longest pattern of `patterns` that matches `path`.
std::optional<std::size_t> longest_match(const std::vector<std::string>& patterns, std::string_view path) {
    std::optional<std::size_t> best;
    for (const auto& p : patterns)
        if ((!best || p.size() > *best) && robots_pattern_matches(p, path)) best = p.size();
    return best;
}

}  // namespace

std::string robots_normalise(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    const auto encode = [&](unsigned char c) {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
            const auto decoded = static_cast<unsigned char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            // "%2F" stays apart from "/": only unreserved characters are decoded.
            if (is_unreserved(decoded))
                out.push_back(static_cast<char>(decoded));
            else
                encode(decoded);
            i += 2;
        } else if (needs_encoding(c)) {
            encode(c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

RobotsRules parse_robots_txt(std::string_view text) {
    text = capped(text);
    RobotsRules rules;
    RobotsGroup current;
    const auto has_rules = [](const RobotsGroup& g) { return !g.allow.empty() || !g.disallow.empty(); };

    while (!text.empty()) {
        // Lines end in LF, CRLF or a lone CR; the empty line between CR and LF is skipped below.
        const auto end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        line = line.substr(0, std::min(line.find('#'), line.size()));
        line = trim_unicode(line);
        const auto colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos) continue;
        const std::string key = ascii_lower(trim_unicode(line.substr(0, colon)));
        std::string value(trim_unicode(line.substr(colon + 1)));

        if (key == "user-agent") {
            if (has_rules(current)) rules.groups.push_back(std::exchange(current, {}));
            current.user_agents.push_back(std::move(value));
        } else if (key == "allow") {
            current.allow.push_back(robots_normalise(value));
        } else if (key == "disallow") {
            current.disallow.push_back(robots_normalise(value));
        }
    }
    if (has_rules(current)) rules.groups.push_back(std::move(current));
    return rules;
}

bool robots_is_allowed(const RobotsRules& rules, std::string_view user_agent, std::string_view raw_path) {
    const std::string ua = ascii_lower(user_agent);
    const std::string path = robots_normalise(raw_path);
    std::optional<std::size_t> disallowed, allowed;
    for (const auto& group : rules.groups) {
        const bool applies = std::any_of(group.user_agents.begin(), group.user_agents.end(),
                                         [&](const std::string& name) {
                                             return name == "*" || ua.find(ascii_lower(name)) != std::string::npos;
                                         });
        if (!applies) continue;
        if (auto d = longest_match(group.disallow, path); d && (!disallowed || *d > *disallowed)) disallowed = d;
        if (auto a = longest_match(group.allow, path); a && (!allowed || *a > *allowed)) allowed = a;
    }
    if (!disallowed) return true;
    return allowed && *allowed >= *disallowed;
}

bool robots_pattern_matches(std::string_view pattern, std::string_view path) {
    if (pattern.empty()) return false;
    const bool anchored = pattern.back() == '$';
    const std::string_view body = anchored ? pattern.substr(0, pattern.size() - 1) : pattern;

    if (body.find('*') == std::string_view::npos) return anchored ? path == body : path.starts_with(body);

    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto star = body.find('*', start);
        pieces.push_back(body.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
        if (star == std::string_view::npos) break;
        start = star + 1;
    }
    if (!path.starts_with(pieces.front())) return false;
    std::size_t pos = pieces.front().size();
    const std::size_t searched = anchored ? pieces.size() - 1 : pieces.size();
    for (std::size_t i = 1; i < searched; ++i) {
        const auto found = path.find(pieces[i], pos);
        if (found == std::string_view::npos) return false;
        pos = found + pieces[i].size();
    }
    if (!anchored) return true;
    const std::string_view last = pieces.back();
    return path.ends_with(last) && path.size() - last.size() >= pos;
}

}  // namespace tessaloom::net
