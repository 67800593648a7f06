#pragma once
// The program's one logger: formatted lines on standard output, filtered by LOG_FILTER.
//
//   log::debug("tessaloom::commands::crawl", "visiting {}", url);
//
// Targets are module paths; a directive "target=level" applies to every target that begins with it.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::log {

enum class Level { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 5 };

/// Parsed LOG_FILTER directives.
class Filter {
public:
    /// absent → "info"; empty → nothing passes; any unparsable directive → "info".
    static Filter parse(const std::optional<std::string>& value);
    static Filter info();
    bool enabled(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;  // empty: the default directive
        Level level;
    };
    std::vector<Directive> directives_;  // longest target first
    Level default_level_ = Level::off;
};

/// Installs the process-wide subscriber (replaces any earlier one).
void install(Filter filter, bool colour, std::FILE* out = stdout);

/// Reads LOG_FILTER and NO_COLOR from the environment and installs the subscriber.
void install_from_environment();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

/// One formatted line including its line end (exposed for tests).
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when, bool colour);

template <class... A>
void emit(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
    if (enabled(level, target)) write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void trace(std::string_view t, fmt::format_string<A...> f, A&&... a) { emit(Level::trace, t, f, std::forward<A>(a)...); }
template <class... A>
void debug(std::string_view t, fmt::format_string<A...> f, A&&... a) { emit(Level::debug, t, f, std::forward<A>(a)...); }
template <class... A>
void info(std::string_view t, fmt::format_string<A...> f, A&&... a) { emit(Level::info, t, f, std::forward<A>(a)...); }
template <class... A>
void warn(std::string_view t, fmt::format_string<A...> f, A&&... a) { emit(Level::warn, t, f, std::forward<A>(a)...); }
template <class... A>
void error(std::string_view t, fmt::format_string<A...> f, A&&... a) { emit(Level::error, t, f, std::forward<A>(a)...); }

}  // namespace tessaloom::log

namespace tessaloom {
/// A plain line on standard output / standard error (the crawl's "DEBUG: " lines, the update
/// check's failure line). Whole lines, never interleaved between threads.
void print_stdout_line(std::string_view line);
void print_stderr_line(std::string_view line);
}  // namespace tessaloom
