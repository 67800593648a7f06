// The manual capture's navigation handler and state, and finishing a capture into results.
#include <gtest/gtest.h>

#include "net/http.hpp"
#include "rank/manual_capture.hpp"
#include "rank/result_site.hpp"

namespace {

using namespace tessaloom;
using namespace qv_rank_test;

// Builds the address that hands over one piece of a captured page, with all values in the
// fragment. data must already be percent-encoded; nullopt leaves the parameter out altogether,
// which is not the same as sending an empty one.
std::string address(std::string_view token, std::string_view doc, std::string_view chunk, std::string_view total,
                    std::optional<std::string_view> data) {
    std::string a = "http://crawl-capture.invalid/#total=" + std::string(total) + "&token=" + std::string(token) +
                    "&doc=" + std::string(doc) + "&chunk=" + std::string(chunk);
    if (data) a += "&data=" + std::string(*data);
    return a;
}

// Each test gets a fresh state, begun with the same token as its window. The member order matters:
// window is built by context, which uses events, so events must be declared before it.
struct ManualCapture : ::testing::Test {
    rank::ManualCaptureState state;
    EventLog events;
    std::vector<std::pair<std::string, std::uint64_t>> acks;
    rank::ManualWindowContext window = context("tok", "en-US");

    ManualCapture() { rank::begin_manual_capture(state, "kw", "bing", "de-DE", "tok"); }

    rank::ManualWindowContext context(std::string token, std::string locale) {
        return {.token = std::move(token),
                .locale = std::move(locale),
                .emit = events.emitter(),
                .ack = [this](const std::string& doc, std::uint64_t chunk) { acks.emplace_back(doc, chunk); }};
    }

    bool navigate(const std::string& uri) { return rank::on_manual_capture_navigation(state, uri, window); }

    /// Sends `html` as `pieces` pieces of capture `doc`, leaving out the pieces listed in `skip`.
    void capture(const std::string& doc, const std::string& html, std::size_t pieces, std::vector<std::size_t> skip = {}) {
        // Rounded up, so that the pieces cover the whole text: 10 bytes in 3 pieces give 4, 4 and
        // 2.
        std::size_t size = (html.size() + pieces - 1) / pieces;
        for (std::size_t k = 0; k < pieces; ++k) {
            if (std::find(skip.begin(), skip.end(), k) != skip.end()) continue;
            // With a short text a piece can start past the end, where substr would throw: 5 bytes
            // in 4 pieces give a size of 2, and piece 3 would start at 6. Taking the minimum makes
            // it an empty piece instead.
            std::string piece = html.substr(std::min(k * size, html.size()), size);
            EXPECT_FALSE(navigate(address("tok", doc, std::to_string(k), std::to_string(pieces),
                                          net::percent_encode(piece))));
        }
    }

    std::size_t pages() {
        std::lock_guard lock(state.mutex);
        return state.pages.size();
    }
};

TEST_F(ManualCapture, NavigationsOnTheWindow) {
    const std::string english_missing =
        "Captured chunk parameters are missing or incomplete, please click \"Capture Current Page\" again";
    // Addresses on the capture host are refused as navigations whatever they hold. Without this
    // window's token they cause no event; with it, a bad number, missing data or bytes that are
    // not UTF-8 once decoded report an error. 99999999999999999999 does not fit in 64 bits, while
    // a leading plus is accepted, so the last case completes a capture of one piece and stores the
    // only page.
    const struct {
        std::string uri;
        bool allowed;
        std::vector<std::string> events;  // emitted event names, in order
    } cases[] = {
        {"https://www.bing.com/search?q=kw", true, {}},
        {"http://crawl-capture.invalid/", false, {}},
        {"http://crawl-capture.invalid/#", false, {}},
        {address("other", "d", "0", "1", "x"), false, {}},  // not this window's script
        {"http://crawl-capture.invalid/#chunk=0&total=1&data=x", false, {}},
        {address("tok", "d", "-1", "1", "x"), false, {"manual_capture_error"}},
        {address("tok", "d", "", "1", "x"), false, {"manual_capture_error"}},
        {address("tok", "d", "0", "99999999999999999999", "x"), false, {"manual_capture_error"}},
        {address("tok", "d", "0", "1", std::nullopt), false, {"manual_capture_error"}},
        {address("tok", "d", "0", "1", "%FF"), false, {"manual_capture_error"}},
        {address("tok", "d", "+0", "+1", "%3Cp%3E"), false, {"manual_captured"}},
    };
    for (const auto& c : cases) {
        events.events.clear();
        EXPECT_EQ(navigate(c.uri), c.allowed) << c.uri;
        std::vector<std::string> names;
        for (const auto& [name, payload] : events.events) names.push_back(name);
        EXPECT_EQ(names, c.events) << c.uri;
    }
    EXPECT_EQ(pages(), 1u);

    // The texts: message alone for missing parameters, message and decoder detail for bad data.
    events.events.clear();
    navigate(address("tok", "d", "0", "1", std::nullopt));
    // The message gives the piece number as sent, counted from 0. The detail counts decoded bytes:
    // "ok" fills bytes 0 and 1, so the bad one is byte 2.
    navigate(address("tok", "d", "2", "5", "ok%FF"));
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[0].second.dump(), json({{"message", english_missing}}).dump());
    EXPECT_EQ(events.events[1].second["message"],
              "Failed to decode captured chunk（chunk 2 / 5），please click \"Capture Current Page\" again");
    EXPECT_EQ(events.events[1].second["detail"], "invalid UTF-8 sequence at byte 2");

    // en-GB gets the Chinese texts just as an empty locale does, whereas EN further down gets the
    // English ones: starting with en is not enough, and case does not matter.
    for (const char* locale : {"zh-CN", "", "en-GB"}) {
        window = context("tok", locale);
        events.events.clear();
        navigate(address("tok", "d", "0", "1", std::nullopt));
        navigate(address("tok", "d", "2", "5", "%FF"));
        ASSERT_EQ(events.events.size(), 2u);
        EXPECT_EQ(events.events[0].second["message"], "捕获分块参数缺失或不完整，请重新点击「捕获当前页」");
        EXPECT_EQ(events.events[1].second["message"], "捕获分块解码失败（第 2 / 5），请重新点击「捕获当前页」");
    }
    window = context("tok", "EN");
    events.events.clear();
    navigate(address("tok", "d", "0", "1", std::nullopt));
    // at throws if no event came, where plain indexing would read past the end.
    EXPECT_EQ(events.events.at(0).second["message"], english_missing);
    EXPECT_EQ(pages(), 1u) << "nothing more was stored";
}

TEST_F(ManualCapture, PiecesBecomePagesWithTheirResultCount) {
    ResultSite site;
    const std::string results = site.bing_results(3);
    // Sends pieces 0 and 1 only. Each is acknowledged as it arrives, as the list of acks below
    // shows, but no event goes out while a piece is missing.
    capture("a", results, 3, {2});
    EXPECT_EQ(events.size(), 0u);
    {
        std::lock_guard lock(state.mutex);
        EXPECT_EQ(state.chunks.total, 3u);
    }
    // Sends piece 2 alone. It completes the capture because the earlier pieces were kept under the
    // same doc.
    capture("a", results, 3, {0, 1});
    ASSERT_EQ(events.payloads("manual_captured").size(), 1u);
    EXPECT_EQ(events.payloads("manual_captured")[0].dump(), R"({"page":1,"count":3})");
    EXPECT_EQ(acks, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 0}, {"a", 1}, {"a", 2}}));

    // A late repeat of the completed capture's last piece stores nothing and is acknowledged.
    capture("a", results, 3, {0, 1});
    EXPECT_EQ(pages(), 1u);
    EXPECT_EQ(acks.size(), 4u);

    // The same page captured again counts its results again.
    capture("b", results, 1);
    // The count is the total over all stored pages, 3 + 3, with repeated addresses included.
    EXPECT_EQ(events.payloads("manual_captured").back().dump(), R"({"page":2,"count":6})");

    // A new capture replaces the pieces of one that never completed.
    capture("c", "<p>lost</p>", 2, {1});
    capture("d", "<p>kept</p>", 1);
    {
        std::lock_guard lock(state.mutex);
        ASSERT_EQ(state.pages.size(), 3u);
        EXPECT_EQ(state.pages[2], "<p>kept</p>");
        EXPECT_EQ(state.pages[0], results);
        // A total of 0 means that no capture is under way; it was 3 above while a piece was still
        // missing.
        EXPECT_EQ(state.chunks.total, 0u);
    }

    // Once a newer start replaced the window, its pieces are dropped.
    rank::begin_manual_capture(state, "next", "google", "en", "tok2");
    // These addresses still carry the window's token, tok, but the state now expects tok2, so
    // nothing is stored. The new start has also emptied the pages of the old one.
    capture("e", results, 1);
    EXPECT_EQ(pages(), 0u);
    EXPECT_EQ(rank::count_captured_results({results, results}, "bing"), 6u);
    // The engine decides how a page is read: Bing's markup holds no results when it is read as
    // Google's.
    EXPECT_EQ(rank::count_captured_results({results}, "google"), 0u);
}

TEST_F(ManualCapture, FinishingWithoutACompletePage) {
    // Without a locale the message is the Chinese one; en-us in lower case below gets the English
    // one.
    for (const char* locale : {"zh-CN", ""}) {
        auto none = rank::finish_manual_capture_results(state, true, locale, events.emitter());
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), "尚未捕获任何页面，请先在浏览器窗口中点击「捕获当前页」");
    }
    auto none = rank::finish_manual_capture_results(state, true, "en-us", events.emitter());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No page captured yet, please click \"Capture Current Page\" in the browser window first");

    ResultSite site;
    // Keeps pieces 0 and 1 of 3, so there is still no complete page, but the error now differs
    // from the one for no capture at all and names the total. The second call gets the same
    // answer, so a failed finish leaves the pieces in place.
    capture("a", site.bing_results(3), 3, {2});
    auto zh = rank::finish_manual_capture_results(state, true, "zh-CN", events.emitter());
    ASSERT_FALSE(zh);
    EXPECT_EQ(zh.error(), "上次「捕获当前页」未完成（共 3 块 HTML 未全部接收），请重新点击「捕获当前页」再结束");
    auto en = rank::finish_manual_capture_results(state, true, "en-US", events.emitter());
    ASSERT_FALSE(en);
    EXPECT_EQ(en.error(),
              "The last \"Capture Current Page\" did not complete（total 3 HTML chunk(s) not fully received），"
              "please click \"Capture Current Page\" again before finishing");

    // Pages without results: the long text, and the pages are gone.
    capture("b", "<html><body>Please solve this captcha</body></html>", 1);
    // Capture b replaced the unfinished pieces of a and is complete, but it holds no results. This
    // failure does use up the stored page, so the next call answers that nothing was captured.
    auto empty = rank::finish_manual_capture_results(state, true, "en", events.emitter());
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().starts_with("Page captured but no search results parsed. Possible reasons: (1)"));
    auto again = rank::finish_manual_capture_results(state, true, "zh-CN", events.emitter());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "尚未捕获任何页面，请先在浏览器窗口中点击「捕获当前页」");
}

TEST_F(ManualCapture, FinishingUsesTheCompletePagesAndKeepsTheFirstOfEachAddress) {
    ResultSite site;
    const std::string first = site.bing_results(5);
    // Repeats addresses 4 and 5 of the first page under other titles, R4 instead of Result 4, so
    // that the title tells which copy was kept. 5 + 9 results less the 2 repeats leave 12.
    std::string second = "<ol id=b_results>";
    for (int i = 4; i <= 12; ++i)
        second += "<li class=b_algo><h2><a href='" + site.page(i) + "'>R" + std::to_string(i) + "</a></h2></li>";
    second += "</ol>";
    capture("a", first, 1);
    capture("b", second, 2);
    capture("c", first, 3, {1});  // under way: not part of this finish, and left in the store

    // With true the result pages are not fetched: the status stays 0, the server sees no request
    // and no progress is reported.
    auto got = rank::finish_manual_capture_results(state, true, "en-US", events.emitter());
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        // Ranks run on across the pages once repeats are dropped: address 6 is third on the second
        // page but gets rank 6.
        EXPECT_EQ((*got)[i].rank, i + 1);
        EXPECT_EQ((*got)[i].url, site.page(static_cast<int>(i) + 1));
        EXPECT_EQ((*got)[i].keyword, "kw");
        EXPECT_EQ((*got)[i].engine, "bing");
        EXPECT_EQ((*got)[i].status_code, 0);
    }
    EXPECT_EQ((*got)[3].title, "Result 4") << "the first occurrence wins";
    EXPECT_EQ(site.server.request_count(), 0u);
    EXPECT_EQ(events.payloads("manual_seo_progress").size(), 0u);
    // Held to the end of the test, as both checks below read the shared state.
    std::lock_guard lock(state.mutex);
    EXPECT_TRUE(state.pages.empty());
    EXPECT_EQ(state.chunks.total, 3u);
}

TEST_F(ManualCapture, FinishingWithPageDetailsFetchesFourAtATime) {
    ResultSite site;
    capture("a", site.bing_results(20), 1);
    // With false each result's own page is fetched, which fills in its heading and status.
    auto got = rank::finish_manual_capture_results(state, false, "en-US", events.emitter());
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 20u);
    // Fetches that run side by side may end in any order, yet the results must come back by rank,
    // each with the heading of its own page.
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ((*got)[i].rank, i + 1);
        EXPECT_EQ((*got)[i].h1, "Heading " + std::to_string(i + 1));
        EXPECT_EQ((*got)[i].status_code, 200);
    }
    EXPECT_EQ(progress_counts(events.payloads("manual_seo_progress"), 20, "kw"), one_to(20));
    EXPECT_LE(site.most_in_flight.load(), 4);
    EXPECT_GE(site.most_in_flight.load(), 2) << "the result pages are fetched side by side";
    // The language comes from the de-DE given when the capture began, not from the en-US passed to
    // the finish, which selects the language of the error texts.
    EXPECT_EQ(site.server.requests().front().header("Accept-Language"), "de-DE,de;q=0.9,en;q=0.8");
}

}  // namespace
