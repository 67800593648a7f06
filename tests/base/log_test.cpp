/*
 * Covers the two halves of logging: deciding from a filter text whether a level and target pass,
 * and laying out the line that is written. Both are called directly with fixed inputs, so nothing
 * depends on the environment or the current time.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

using tessaloom::log::Filter;
using tessaloom::log::Level;

TEST(LogFilter, DirectiveTable) {
    struct Case {
        std::optional<std::string> value;
        Level level;
        std::string target;
        bool expected;
    };
    const std::string crawl = "tessaloom::commands::crawl";
    // The most specific matching target decides, whether it is stricter or looser than the rest.
    // With "warn,tessaloom::commands::crawl=trace" a trace line from crawl passes, while an info
    // line from rank falls back to warn and is dropped. Without a bare level, targets that match
    // no directive get nothing, not even errors.
    const Case cases[] = {
        {std::nullopt, Level::info, crawl, true},
        {std::nullopt, Level::debug, crawl, false},
        {std::nullopt, Level::error, crawl, true},
        {"debug", Level::debug, "anything", true},
        {"debug", Level::trace, "anything", false},
        {"", Level::error, crawl, false},  // empty: nothing passes
        {"debug,nonsense=loud", Level::debug, crawl, false},  // one bad directive → "info"
        {"debug,nonsense=loud", Level::info, crawl, true},
        {"tessaloom::commands=debug", Level::debug, crawl, true},
        {"tessaloom::commands=debug", Level::error, "tessaloom::database", false},
        {"warn,tessaloom::commands::crawl=trace", Level::trace, crawl, true},
        {"warn,tessaloom::commands::crawl=trace", Level::info, "tessaloom::commands::rank", false},
        {"trace,tessaloom=off", Level::error, crawl, false},
        {"tessaloom=debug,tessaloom::commands::crawl=error", Level::warn, crawl, false},
        {" info , tessaloom::database = debug ", Level::debug, "tessaloom::database", true},
        {std::string("\xff\xfe"), Level::info, crawl, true},  // not valid Unicode → "info"
    };
    for (const auto& c : cases) {
        auto f = Filter::parse(c.value);
        // An absent filter and an empty one behave differently, so the failure message has to tell
        // them apart.
        EXPECT_EQ(f.enabled(c.level, c.target), c.expected)
            << "filter=" << c.value.value_or("<absent>") << " level=" << static_cast<int>(c.level)
            << " target=" << c.target;
    }
}

TEST(LogLine, PlainAndColouredFormat) {
    using namespace std::chrono;
    auto when = system_clock::time_point(seconds(1700000000) + microseconds(42));
    // Level names are padded on the left to five characters, and the fraction has six digits, so
    // 42 microseconds reads 000042.
    EXPECT_EQ(tessaloom::log::format_line(Level::info, "tessaloom::app", "hello", when, false),
              "2023-11-14T22:13:20.000042Z  INFO tessaloom::app: hello\n");
    EXPECT_EQ(tessaloom::log::format_line(Level::debug, "t", "m", when, false),
              "2023-11-14T22:13:20.000042Z DEBUG t: m\n");
    auto coloured = tessaloom::log::format_line(Level::error, "t", "m", when, true);
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
    EXPECT_NE(coloured.find("ERROR"), std::string::npos);
}
