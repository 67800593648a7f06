// research_ranks and the manual capture commands through the dispatcher, as the interface calls
// them. Without the desktop platform no window can open, so these cover the arguments, the
// failure texts and the capture state; real windows are exercised under Xvfb (tests/e2e).
#include <gtest/gtest.h>

#include "commands/stored_crawl_fixture.hpp"
#include "net/http.hpp"
#include "rank/manual_capture.hpp"
#include "rank/result_site.hpp"
#include "render/capture.hpp"

namespace {

using namespace qv_test;
using tessaloom::platform::AppHandle;

// Calls the rank research and manual capture commands on an AppHandle with no application behind
// it, so opening a window fails with a known text. Arguments are read before a window is tried,
// which lets the first test expect argument errors alone. The manual capture tests share one state
// that outlives the handle, so both begin with start_manual_capture, which resets it even though
// its window fails. The last test then hands pages to the navigation handler with the token from
// that state, and finishing turns them into results and empties the state.
TEST(RankResearchCommands, WrongArgumentsAreRejectedBeforeAnythingRuns) {
    const struct {
        const char* name;
        const char* args;
        const char* error;
    } cases[] = {
        {"research_ranks", R"({"engine":"bing","skipSeo":true})",
         "invalid args `keyword` for command `research_ranks`: command research_ranks missing required key keyword"},
        {"research_ranks", R"({"keyword":"k","engine":"bing"})",
         "invalid args `skipSeo` for command `research_ranks`: command research_ranks missing required key skipSeo"},
        {"research_ranks", R"({"keyword":"k","engine":"bing","skipSeo":"true"})",
         "invalid args `skipSeo` for command `research_ranks`: invalid type: string \"true\", expected a boolean"},
        {"research_ranks", R"({"keyword":"k","engine":"bing","skipSeo":true,"region":5})",
         "invalid args `region` for command `research_ranks`: invalid type: integer `5`, expected a string"},
        {"start_manual_capture", R"({"keyword":"k"})",
         "invalid args `engine` for command `start_manual_capture`: command start_manual_capture missing required key "
         "engine"},
        {"start_manual_capture", R"({"keyword":"k","engine":"google","locale":1})",
         "invalid args `locale` for command `start_manual_capture`: invalid type: integer `1`, expected a string"},
        {"capture_manual_html", R"({"locale":[]})",
         "invalid args `locale` for command `capture_manual_html`: invalid type: sequence, expected a string"},
        {"finish_manual_capture", R"({"locale":"en-US"})",
         "invalid args `skipSeo` for command `finish_manual_capture`: command finish_manual_capture missing required "
         "key skipSeo"},
        {"finish_manual_capture", R"({"skipSeo":true,"locale":false})",
         "invalid args `locale` for command `finish_manual_capture`: invalid type: boolean `false`, expected a string"},
    };
    // The match is exact, and the handle could not open a window anyway: an argument checked too
    // late would show the window error instead. Optional arguments such as region and locale may
    // be left out, but a value of the wrong type is still refused.
    for (const auto& c : cases) EXPECT_EQ(call_error(AppHandle(), c.name, json::parse(c.args)), c.error) << c.args;
}

TEST(RankResearchCommands, ResearchNeedsAWindowToRenderIn) {
    // The locale picks the wording in front of the colon; the cause after it stays in English.
    // Without a locale the wording is English too.
    EXPECT_EQ(call_error(AppHandle(), "research_ranks",
                         {{"keyword", "k"}, {"engine", "bing"}, {"skipSeo", true}, {"locale", "zh-CN"}}),
              "WebView 创建失败: no application to open a window in");
    EXPECT_EQ(call_error(AppHandle(), "research_ranks", {{"keyword", "k"}, {"engine", "bing"}, {"skipSeo", true}}),
              "Could not open the rendering window: no application to open a window in");
}

TEST(RankResearchCommands, ManualCaptureWithoutAWindow) {
    const AppHandle app;
    // The locale is matched without regard to case, so "EN-us" gives the English text.
    EXPECT_EQ(call_error(app, "start_manual_capture", {{"keyword", "k w"}, {"engine", "Bing"}, {"locale", "EN-us"}}),
              "Failed to create manual capture window: no application to open a window in");
    // The new capture began before the window failed.
    EXPECT_EQ(call_ok(app, "manual_capture_state").dump(),
              R"({"keyword":"k w","engine":"google","pages_count":0,"active":false})");

    // The table also pins how a locale is read: "en" and "en-US" give English, while "en-GB" and
    // the empty text give Chinese. Leaving the locale out, as in the call after the loop, is not
    // the same as an empty one and gives English.
    const struct {
        const char* name;
        const char* locale;
        const char* error;
    } not_open[] = {
        {"capture_manual_html", "en-US",
         "Manual capture window is not open, please click \"Open Browser Capture\" first"},
        {"capture_manual_html", "zh-CN", "手动抓取窗口未打开，请先点击「打开浏览器抓取」"},
        {"manual_next_page", "en", "Manual capture window is not open"},
        {"manual_next_page", "", "手动抓取窗口未打开"},
        {"finish_manual_capture", "en-GB", "尚未捕获任何页面，请先在浏览器窗口中点击「捕获当前页」"},
    };
    // Only finish_manual_capture needs skipSeo; the other commands ignore the extra argument, so
    // one set of arguments serves every row.
    for (const auto& c : not_open)
        EXPECT_EQ(call_error(app, c.name, {{"locale", c.locale}, {"skipSeo", false}}), c.error) << c.name;
    EXPECT_EQ(call_error(app, "capture_manual_html", json::object()),
              "Manual capture window is not open, please click \"Open Browser Capture\" first")
        << "no locale means en-US";
    // Closing when no window is open is no error.
    EXPECT_TRUE(call_ok(app, "close_manual_capture").is_null());
}

TEST(RankResearchCommands, FinishingCapturedPages) {
    const AppHandle app;
    qv_rank_test::ResultSite site;
    // The call has to fail for lack of a window, but it is still needed: it clears what an earlier
    // test left and sets the keyword, engine, language and token that the rest of this test works
    // with.
    EXPECT_EQ(call_error(app, "start_manual_capture",
                         {{"keyword", "grinder"}, {"engine", "bing"}, {"language", "fr-FR"}}),
              "Failed to create manual capture window: no application to open a window in");

    // Two pages arrive as the window's script would send them.
    auto& state = tessaloom::rank::manual_capture_state();
    std::string token;
    {
        // The token is read under the state's mutex and copied, so the lock is released before the
        // handler below works on the same state.
        std::lock_guard lock(state.mutex);
        token = state.token;
    }
    // The window context has to carry the token of the current capture, the same one the addresses
    // below contain. The emit and ack callbacks are left empty.
    const tessaloom::rank::ManualWindowContext window{.token = token, .locale = "en-US", .emit = {}, .ack = {}};
    for (const char* doc : {"a", "b"}) {
        // Each address holds a whole page in one chunk: number 0 of a total of 1. The differing
        // doc values keep the two apart as separate pages. The HTML is percent-encoded because a
        // bare & in it would end the data field early.
        std::string uri = std::string("http://") + std::string(tessaloom::render::kCaptureHost) + "/#chunk=0&total=1&token=" +
                          token + "&doc=" + doc + "&data=" + tessaloom::net::percent_encode(site.bing_results(3));
        // The handler answers false: the address only carries data and is not a page to move to.
        EXPECT_FALSE(tessaloom::rank::on_manual_capture_navigation(state, uri, window));
    }
    EXPECT_EQ(call_ok(app, "manual_capture_state")["pages_count"], 2);

    const json results = call_ok(app, "finish_manual_capture", {{"skipSeo", false}});
    // Both pages list the same three results, so six entries come in and three go out: a repeated
    // result is kept once.
    ASSERT_EQ(results.size(), 3u);
    // With skipSeo false the result pages themselves are fetched, as the request checked below
    // shows; the heading, the keywords and the status 200 belong to the page.
    EXPECT_EQ(results[0].dump(), json({{"keyword", "grinder"},
                                       {"engine", "bing"},
                                       {"rank", 1},
                                       {"url", site.page(1)},
                                       {"title", "Result 1"},
                                       {"description", "About 1"},
                                       {"keywords", "k1"},
                                       {"h1", "Heading 1"},
                                       {"status_code", 200}})
                                     .dump());
    // The language was given to start_manual_capture, not to the finishing call, so it has to be
    // kept in the state between the two. "fr-FR" becomes the tag itself, then plain "fr", then
    // "en" with falling weights.
    EXPECT_EQ(site.server.requests().front().header("Accept-Language"), "fr-FR,fr;q=0.9,en;q=0.8");
    EXPECT_EQ(call_ok(app, "manual_capture_state")["pages_count"], 0);
    // Finishing used up the captured pages, so a second call finds none and fails like one made
    // before any capture.
    EXPECT_EQ(call_error(app, "finish_manual_capture", {{"skipSeo", true}, {"locale", "en"}}),
              "No page captured yet, please click \"Capture Current Page\" in the browser window first");
}

}  // namespace
