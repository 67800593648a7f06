// Instant rank research with the results page handed in directly and the result pages served
// from loopback.
#include <gtest/gtest.h>

#include "rank/research.hpp"
#include "rank/search_engines.hpp"
#include "rank/result_site.hpp"

namespace {

using namespace tessaloom;
using namespace qv_rank_test;

// Runs rank::research with a fake browser: render records the URL and hands back results_page,
// while the listed pages come over HTTP from ResultSite. A run renders, pauses, parses the
// results, then fetches each listed page and emits progress unless skip_seo is set. A test must
// therefore fill results_page before it calls research. The last tests call the merging of fields,
// the page fetching and the pause length directly.
struct Research : ::testing::Test {
    ResultSite site;
    EventLog events;
    std::vector<std::string> rendered;  // the URLs the research asked to render
    std::string results_page;
    // Set by the fake pause, which returns at once, so tests can check that the pause was reached
    // without waiting the real seconds.
    bool paused = false;

    // The callbacks point back into the fixture, so the returned services must not outlive it.
    // Each call builds a new set, which lets a test replace one callback without touching the
    // others.
    rank::ResearchServices services() {
        return {.render = [this](const std::string& url) -> Result<std::string> {
                    rendered.push_back(url);
                    return results_page;
                },
                .pause = [this] { paused = true; },
                .emit = events.emitter()};
    }
};

TEST_F(Research, WithoutPageDetailsAnswersFromTheResultsPageAlone) {
    results_page = site.bing_results(7);
    auto got = rank::research({.keyword = "kw", .engine = "bing", .skip_seo = true}, services());
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const RankResult& r = (*got)[i];
        EXPECT_EQ(r.rank, i + 1);
        EXPECT_EQ(r.keyword, "kw");
        EXPECT_EQ(r.engine, "bing");
        EXPECT_EQ(r.url, site.page(static_cast<int>(i) + 1));
        EXPECT_EQ(r.title, "Result " + std::to_string(i + 1));
        EXPECT_EQ(r.description, "Snippet " + std::to_string(i + 1));
        EXPECT_EQ(r.keywords, "");
        EXPECT_EQ(r.h1, "");
        EXPECT_EQ(r.status_code, 0);
    }
    // Neither region nor language was given, so this URL also pins their defaults.
    EXPECT_EQ(rendered, std::vector<std::string>{"https://www.bing.com/search?q=kw&count=30&setlang=zh-CN&mkt=zh-CN"});
    EXPECT_TRUE(paused);
    // Skipping page details means no page is fetched, and with no fetches there are no progress
    // events either.
    EXPECT_EQ(site.server.request_count(), 0u);
    EXPECT_EQ(events.size(), 0u);
}

TEST_F(Research, CompletesEveryResultFromItsPageFourAtATime) {
    results_page = site.bing_results(25);
    auto got = rank::research(
        {.keyword = "kw", .engine = "bing", .skip_seo = false, .region = "US", .language = "en"}, services());
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        const RankResult& r = (*got)[i];
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(r.rank, i + 1);
        EXPECT_EQ(r.title, "Result " + n);  // the result's own title wins over the page's
        // The opposite of the title: the page's "About 1" replaces the "Snippet 1" of the results
        // page.
        EXPECT_EQ(r.description, "About " + n);
        EXPECT_EQ(r.keywords, "k" + n);
        EXPECT_EQ(r.h1, "Heading " + n);
        EXPECT_EQ(r.status_code, 200);
    }
    // Pages finish in any order, so the counts are sorted before the comparison; matching 1 to 25
    // shows that no count is missing or repeated.
    EXPECT_EQ(progress_counts(events.payloads("rank-research-progress"), 25, "kw"), one_to(25));
    EXPECT_EQ(events.size(), 25u);
    // The site holds each page for 60 ms so that fetches overlap. Four is the hard limit; the
    // lower bound is only two because the real overlap depends on timing.
    EXPECT_LE(site.most_in_flight.load(), 4);
    EXPECT_GE(site.most_in_flight.load(), 2) << "the result pages are fetched side by side";
    EXPECT_EQ(site.server.requests().front().header("Accept-Language"), "en,en;q=0.9,en;q=0.8");
}

TEST_F(Research, EngineOtherThanLowerCaseBingMeansGoogle) {
    results_page = R"(<div><a jsname="UWckNb" href="https://g.example/"><h3>G</h3></a></div>)";
    // The engine name is compared exactly, so the capital B selects Google. The explicit empty
    // region reaches the URL as a bare gl=.
    auto got = rank::research({.keyword = "a b", .engine = "Bing", .skip_seo = true, .region = ""}, services());
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].engine, "google");
    // The link in the page ends in a slash, which is dropped from the stored URL.
    EXPECT_EQ((*got)[0].url, "https://g.example");
    EXPECT_EQ(rendered, std::vector<std::string>{"https://www.google.com/search?q=a%20b&num=30&hl=zh-CN&gl=&udm=14"});
}

TEST_F(Research, Failures) {
    results_page = "<html><body><form id=captcha>Please verify you are human</form></body></html>";
    // A page with no results is an error, not an empty list. The locale picks the language of the
    // message and is separate from the search language.
    auto none = rank::research({.keyword = "kw", .engine = "google"}, services());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "未解析到搜索结果（可能触发人机验证），请稍后重试或使用手动捕获。");
    auto english = rank::research({.keyword = "kw", .engine = "google", .locale = "en-US"}, services());
    ASSERT_FALSE(english);
    EXPECT_EQ(english.error(),
              "No search results parsed (a robot check may have been triggered); try again later or use manual capture.");
    EXPECT_TRUE(paused) << "the pause comes before parsing";

    auto s = services();
    // A render error must reach the caller with its text intact and end the run before the pause.
    s.render = [](const std::string& url) -> Result<std::string> { return fail("导航通道断开: " + url); };
    paused = false;
    auto broken = rank::research({.keyword = "kw", .engine = "bing"}, s);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("导航通道断开: https://www.bing.com/search?q=kw")) << broken.error();
    EXPECT_FALSE(paused);

    // Two good results get the run past parsing, so the failure comes from the line break in the
    // language, which cannot go into a request header.
    results_page = site.bing_results(2);
    auto no_client = rank::research({.keyword = "kw", .engine = "bing", .language = "en\r\nX: 1"}, services());
    ASSERT_FALSE(no_client);
    EXPECT_TRUE(no_client.error().starts_with("创建 HTTP 客户端失败: ")) << no_client.error();
}

TEST(ResultFields, PageDetailsFillWhatTheResultLacks) {
    const rank::PageSeoInfo page{.title = "Page title", .description = "  ", .keywords = " k ", .h1 = "H", .status_code = 404};
    // The result's title wins if not blank, otherwise the page's is used; for the description the
    // page comes first. In the first case the page's "  " counts as blank, so "Snippet" stays.
    // Both are trimmed, while keywords are copied as they are.
    const struct {
        rank::SerpResult result;
        rank::PageSeoInfo page;
        const char* title;
        const char* description;
    } cases[] = {
        {{"https://a.example", "", "Snippet"}, page, "Page title", "Snippet"},
        {{"https://a.example", " Own ", "Snippet"}, page, "Own", "Snippet"},
        {{"https://a.example", "Own", "Snippet"}, {.description = " Meta "}, "Own", "Meta"},
        {{"https://a.example", "", ""}, {}, "", ""},
    };
    for (const auto& c : cases) {
        RankResult r = rank::rank_result_from_page(c.result, "kw", "google", 3, c.page);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.description, c.description);
        EXPECT_EQ(r.keywords, c.page.keywords);
        EXPECT_EQ(r.h1, c.page.h1);
        EXPECT_EQ(r.status_code, c.page.status_code);
        EXPECT_EQ(r.rank, 3u);
    }

    // A result whose page does not answer keeps its place with status 0.
    ResultSite site;
    EventLog events;
    const std::string refused = "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/";
    auto client = rank::build_serp_client("UA", "en");
    ASSERT_TRUE(client);
    // With two fetches at a time the refused page may finish before the first, yet results must
    // come back in input order.
    auto got = rank::fetch_result_pages({{site.page(1), "One", "s1"}, {refused, "Two", "s2"}, {site.page(3), "", "s3"}},
                                        *client, {.keyword = "kw", .engine = "google", .max_in_flight = 2,
                                                  .progress_event = "p"},
                                        events.emitter());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].url, refused);
    EXPECT_EQ(got[1].title, "Two");
    EXPECT_EQ(got[1].description, "s2");
    EXPECT_EQ(got[1].status_code, 0);
    EXPECT_EQ(got[2].title, "Page 3");
    // The page that refused the connection counts as progress too, so the total is still reached.
    EXPECT_EQ(progress_counts(events.payloads("p"), 3, "kw"), one_to(3));
}

TEST(ResearchPause, TwoToSixSeconds) {
    for (int i = 0; i < 200; ++i) {
        auto p = rank::research_pause().count();
        EXPECT_GE(p, 2000);
        // The upper end is exclusive: 6000 ms itself is never drawn.
        EXPECT_LE(p, 5999);
    }
}

}  // namespace
