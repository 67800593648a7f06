#include "base/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <atomic>
#include <mutex>

#include "base/redact_url.hpp"

namespace tessaloom::log {
namespace {

// Installed once at start-up (tests may reinstall); replaced filters are kept alive on purpose,
// so that the hot `enabled` check is one atomic load and no lock.
struct Subscriber {
    std::mutex mutex;
    std::atomic<const Filter*> filter{nullptr};
    bool colour = true;
    std::FILE* out = stdout;
};

Subscriber& subscriber() {
    static Subscriber s;
    return s;
}

std::optional<Level> parse_level(std::string_view s) {
    std::string lower(s);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "trace") return Level::trace;
    if (lower == "debug") return Level::debug;
    if (lower == "info") return Level::info;
    if (lower == "warn") return Level::warn;
    if (lower == "error") return Level::error;
    if (lower == "off") return Level::off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

const char* level_text(Level l) {
    switch (l) {
        case Level::trace: return "TRACE";
        case Level::debug: return "DEBUG";
        case Level::info: return " INFO";
        case Level::warn: return " WARN";
        case Level::error: return "ERROR";
        case Level::off: break;
    }
    return "  OFF";
}

const char* level_colour(Level l) {
    switch (l) {
        case Level::trace: return "\x1b[35m";
        case Level::debug: return "\x1b[34m";
        case Level::info: return "\x1b[32m";
        case Level::warn: return "\x1b[33m";
        case Level::error: return "\x1b[31m";
        case Level::off: break;
    }
    return "";
}

}  // namespace

Filter Filter::info() {
    Filter f;
    f.default_level_ = Level::info;
    return f;
}

Filter Filter::parse(const std::optional<std::string>& value) {
    if (!value || !valid_utf8(*value)) return info();
    Filter f;
    if (value->empty()) return f;  // no directives: nothing passes
    std::string_view rest = *value;
    while (true) {
        auto comma = rest.find(',');
        auto part = trim(rest.substr(0, comma));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (auto lvl = parse_level(part)) {
                    f.default_level_ = *lvl;
                } else if (valid_target(part)) {
                    f.directives_.push_back({std::string(part), Level::trace});
                } else {
                    return info();
                }
            } else {
                auto target = trim(part.substr(0, eq));
                auto lvl = parse_level(trim(part.substr(eq + 1)));
                if (!lvl || !valid_target(target)) return info();
                f.directives_.push_back({std::string(target), *lvl});
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    std::stable_sort(f.directives_.begin(), f.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return f;
}

bool Filter::enabled(Level level, std::string_view target) const {
    for (const auto& d : directives_)
        if (target.starts_with(d.target)) return level >= d.level && d.level != Level::off;
    return level >= default_level_ && default_level_ != Level::off;
}

void install(Filter filter, bool colour, std::FILE* out) {
    auto& s = subscriber();
    std::lock_guard lock(s.mutex);
    s.colour = colour;
    s.out = out;
    // Filters are never freed (a thread may be reading the old one), but stay reachable so
    // leak checkers in the test builds do not report them.
    static auto* const installed = new std::vector<const Filter*>;
    installed->push_back(new Filter(std::move(filter)));
    s.filter.store(installed->back());
}

void install_from_environment() {
    std::optional<std::string> filter;
    if (const char* v = std::getenv("LOG_FILTER")) filter = std::string(v);
    const char* nc = std::getenv("NO_COLOR");
    bool colour = !(nc && *nc && valid_utf8(nc));
    install(Filter::parse(filter), colour);
}

bool enabled(Level level, std::string_view target) {
    const Filter* f = subscriber().filter.load();
    return f && f->enabled(level, target);
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when, bool colour) {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(when.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(us / 1000000);
    long frac = static_cast<long>(us % 1000000);
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    auto stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    if (!colour) return fmt::format("{} {} {}: {}\n", stamp, level_text(level), target, message);
    return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", stamp, level_colour(level),
                       level_text(level), target, message);
}

void write(Level level, std::string_view target, std::string_view message) {
    auto& s = subscriber();
    auto now = std::chrono::system_clock::now();
    const std::string redacted = redact_url(message);
    std::lock_guard lock(s.mutex);
    auto line = format_line(level, target, redacted, now, s.colour);
    std::fwrite(line.data(), 1, line.size(), s.out);
    std::fflush(s.out);
}

}  // namespace tessaloom::log

namespace tessaloom {
namespace {
// One write per line, past the stream's buffer (which every writer empties after each line):
// lines from many threads never interleave (a pipe takes up to 4 KiB in one piece), and no
// thread waits for another's write, as crawl workers printing for every page did behind a lock.
void print_line(std::FILE* f, std::string_view line) {
    std::string text = redact_url(line);
    text += '\n';
    const int fd = ::fileno(f);
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to print: the line is dropped, as a failed fwrite drops it
        at += static_cast<std::size_t>(n);
    }
}
}  // namespace
void print_stdout_line(std::string_view line) { print_line(stdout, line); }
void print_stderr_line(std::string_view line) { print_line(stderr, line); }
}  // namespace tessaloom
