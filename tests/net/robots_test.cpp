#include <gtest/gtest.h>

#include <string>

#include "net/robots.hpp"

using namespace tessaloom::net;

namespace {

constexpr const char* kBrowser =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/132.0.0.0 Safari/537.36";

struct AllowCase {
    const char* robots;
    const char* path;
    bool allowed;
};

}  // namespace

TEST(Robots, DecisionTable) {
    const AllowCase cases[] = {
        {"User-agent: *\nDisallow: /private", "/private/x", false},
        {"User-agent: *\nDisallow: /private", "/privateer", false},
        {"User-agent: *\nDisallow: /private", "/public", true},
        {"User-agent: *\nDisallow: /private\nAllow: /private/ok", "/private/ok/1", true},
        {"User-agent: *\nDisallow: /a\nAllow: /a", "/a", true},  // a tie allows
        {"User-agent: *\nDisallow: /*.pdf$", "/x/y.pdf", false},
        {"User-agent: *\nDisallow: /*.pdf$", "/x/y.pdf?z=1", true},
        {"User-agent: *\nDisallow: /a*b$", "/axbyb", false},
        {"User-agent: *\nDisallow: /a*$", "/anything/at/all", false},
        {"User-agent: *\nDisallow:", "/x", true},
        {"User-agent: ExampleBot\nDisallow: /", "/x", true},
        {"User-agent: chrome\nDisallow: /", "/x", false},
        {"User-agent: *\nDisallow: /a\n\nUser-agent: Mozilla\nAllow: /a/b", "/a/b/c", true},
        {"User-agent: *\nDisallow: /a\n\nUser-agent: Mozilla\nAllow: /a/b", "/a/c", false},
        {"User-agent:\nDisallow: /x", "/x", false},  // the empty name occurs in every agent
        {"user-agent: *\nDISALLOW: /x", "/x", false},
        {"User-agent: *\nDisallow: /X", "/x", true},
        {"User-agent: *\nDisallow: /x # old rules", "/x", false},
        {"User-agent: *\nDisallow: /x # old rules", "/y", true},
        {"User-agent: *\nno colon here\nSitemap: https://h.test/s.xml\nCrawl-delay: 5\nDisallow: /x", "/y", true},
        {"User-agent: *\r\nDisallow: /x\r\n", "/x", false},
        {"Disallow: /x\nUser-agent: *\nAllow: /y", "/x", true},  // rules before any agent never apply
        {"", "/anything", true},
        {"User-agent: *\nDisallow: /search?q=", "/search?q=seo", false},
        // Lone CRs end lines too: as one line this file would disallow nothing.
        {"User-agent: *\rDisallow: /x/\rAllow: /x/open\r", "/x/y", false},
        {"User-agent: *\rDisallow: /x/\rAllow: /x/open\r", "/x/open", true},
        {"User-agent: *\nDisallow: /a\rDisallow: /b\n", "/b/1", false},
        // Both sides are compared percent-encoding normalised, but "%2F" is no "/".
        {"User-agent: *\nDisallow: /caf\xC3\xA9", "/caf%C3%A9/menu", false},
        {"User-agent: *\nDisallow: /caf%C3%A9", "/caf\xC3\xA9", false},
        {"User-agent: *\nDisallow: /caf%c3%a9", "/caf%C3%A9", false},
        {"User-agent: *\nDisallow: /%62%61%7A", "/baz", false},
        {"User-agent: *\nDisallow: /baz", "/%62az", false},
        {"User-agent: *\nDisallow: /a%2Fb", "/a/b", true},
        {"User-agent: *\nDisallow: /a/b", "/a%2fb", true},
        {"User-agent: *\nDisallow: /a%2Fb", "/a%2fb", false},
        {"User-agent: *\nDisallow: /\nAllow: /fish/", "/fish/", true},
        {"User-agent: *\nDisallow: /\nAllow: /fish/", "/fish/salmon.html", true},
        {"User-agent: *\nDisallow: /\nAllow: /fish/", "/fish", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(robots_is_allowed(parse_robots_txt(c.robots), kBrowser, c.path), c.allowed)
            << c.robots << " | " << c.path;
}

TEST(Robots, GroupsFormAsWritten) {
    auto one = parse_robots_txt("User-agent: a\nUser-agent: b\nDisallow: /x\n");
    ASSERT_EQ(one.groups.size(), 1u);
    EXPECT_EQ(one.groups[0].user_agents, (std::vector<std::string>{"a", "b"}));

    auto two = parse_robots_txt("User-agent: a\nDisallow: /x\nUser-agent: b\nDisallow: /y\nUser-agent: c\n");
    ASSERT_EQ(two.groups.size(), 2u);  // the last agent has no rules and is dropped
    EXPECT_EQ(two.groups[1].user_agents, (std::vector<std::string>{"b"}));
    EXPECT_EQ(two.groups[1].disallow, (std::vector<std::string>{"/y"}));

    auto orphan = parse_robots_txt("Allow: /z\nUser-agent: *\nDisallow: /");
    ASSERT_EQ(orphan.groups.size(), 2u);
    EXPECT_TRUE(orphan.groups[0].user_agents.empty());
}

TEST(Robots, PatternMatching) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"", "/", false},           {"/", "/anything", true},    {"/a$", "/a", true},
        {"/a$", "/ab", false},      {"*", "/x", true},           {"/*/c", "/a/b/c", true},
        {"/a**b", "/ab", true},     {"/a*b*c$", "/aXbYc", true}, {"/a*b*c$", "/aXbYcZ", false},
        {"/a*bc$", "/abc", true},   {"/a*a$", "/a", false},      {"*$", "/x", true},
        {"/a*", "/b", false},       {"/fish*.php", "/fish/salmon.php?x", true},
    };
    for (const auto& [pattern, path, want] : cases)
        EXPECT_EQ(robots_pattern_matches(pattern, path), want) << pattern << " vs " << path;
}

TEST(Robots, OnlyTheFirst500KiBAreRead) {
    for (const char* end : {"\n", "\r"}) {
        std::string text = std::string("User-agent: *") + end + "Disallow: /early" + end;
        text.append(kRobotsMaxBytes - text.size() - 10, '#');
        text += std::string(end) + "Disallow: /late" + end;
        EXPECT_TRUE(robots_is_allowed(parse_robots_txt(text), kBrowser, "/late/page"));
        EXPECT_FALSE(robots_is_allowed(parse_robots_txt(text), kBrowser, "/early"));
    }
}

TEST(Robots, FirstBytesOnlyKeepWholeRules) {
    std::string text = "User-agent: *\nDisallow: /early\n";
    text.append(kRobotsMaxBytes - text.size() - 10, '#');
    text += "\nDisallow: /late\n";  // begins inside the limit, ends beyond it
    const auto rules = parse_robots_txt(text);
    ASSERT_EQ(rules.groups.size(), 1u);
    EXPECT_EQ(rules.groups[0].disallow, (std::vector<std::string>{"/early"}));
    EXPECT_TRUE(robots_is_allowed(rules, kBrowser, "/late/page"));
}
