// The check of one tracked keyword against a fake engine on loopback, the rules it matches the
// target domain by, and the run of several checks with its events.
#include <gtest/gtest.h>

#include <set>

#include "net/user_agents.hpp"
#include "rank/tracking_fixture.hpp"

using namespace qv_test;
using namespace tessaloom::rank;

namespace {

TEST(TargetDomain, NormalisedToTheLowerCaseHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"  HTTPS://WWW.Example.COM/Some/Path?q=1 ", "example.com"},
        {"www.www.example.com", "example.com"},
        {"Blog.Example.com:8080/x", "blog.example.com:8080"},
        {"ftp://user@host.test", "user@host.test"},
        {"a://b://c.test/d", "c.test"},
        {"ÉCOLE.fr", "école.fr"},
        {"   /path/only", ""},
        {" \t ", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_target_domain(input), expected) << input;
}

// A subdomain counts only when a dot stands before the target, which is why "badexample.com" fails
// and "blog.example.com" passes. The port is compared as part of the host, so ":8443" against a
// target without a port is a mismatch.
TEST(TargetDomain, MatchesTheHostItsWwwFormAndSubdomainsOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a", true},
        {"https://WWW.Example.com", true},
        {"http://blog.example.com/x/y", true},
        {"https://www.www.shop.example.com/", true},
        {"https://badexample.com/", false},
        {"https://example.com.cn/", false},
        {"https://example.com:8443/", false},
        {"https://example.com?ref=a", false},  // the query stays in the host text
        {"example.com/no-scheme", true},
    };
    for (const auto& [url, matches] : cases) EXPECT_EQ(domain_matches(url, "example.com"), matches) << url;
}

// Either side may be written in Unicode or in its "xn--" form, and both must compare equal. The
// port has to survive the conversion. A name that merely drops the umlaut is a different domain.
TEST(TargetDomain, InternationalNamesMatchTheirAsciiForm) {
    const struct {
        const char* url;
        const char* target;
        bool matches;
    } cases[] = {
        {"https://xn--bcher-kva.example/angebote", "bücher.example", true},
        {"https://www.Bücher.example/angebote", "xn--bcher-kva.example", true},
        {"https://shop.xn--bcher-kva.example/", "bücher.example", true},
        {"https://xn--bcher-kva.example:8080/", "bücher.example:8080", true},
        {"https://xn--bcher-kva.example/", "bucher.example", false},
        {"https://bücher.example.evil/", "xn--bcher-kva.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(domain_matches(c.url, normalize_target_domain(c.target)), c.matches) << c.url << " vs " << c.target;
}

// Thirty results go in so that the cut at ten shows. Comparing the text of a one-entry list also
// pins the key order, the escaping of the quote in the title, and that the snippet is left out.
TEST(TopTen, FirstTenResultsWithAlphabeticalKeys) {
    std::vector<SerpResult> results;
    for (int i = 1; i <= 30; ++i) results.push_back({"https://r" + std::to_string(i) + ".test/", "T\"" + std::to_string(i), ""});
    const auto top = json::parse(serp_top10_json(results));
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top[9]["position"], 10);
    EXPECT_EQ(serp_top10_json({results.begin(), results.begin() + 1}),
              R"([{"position":1,"title":"T\"1","url":"https://r1.test/"}])");
    EXPECT_EQ(serp_top10_json({}), "[]");
}

// Comparing the whole set checks two things at once: no draw falls outside 8 to 14, and each of
// the seven values does come up. The 2000 draws make a missing value practically impossible for an
// even spread.
TEST(CheckGap, WholeSecondsFromEightToFourteen) {
    std::set<long> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(rank_check_gap().count());
    EXPECT_EQ(seen, (std::set<long>{8, 9, 10, 11, 12, 13, 14}));
}

using Check = TrackingFixture;

TEST_F(Check, BingRankOfTheFirstResultOnTheTargetIsStoredAndRescheduled) {
    serve(bing_page({{"https://other.test/", "Other"},
                     {"https://shop.example.com/p", "Shop &amp; more"},
                     {"https://third.test/", "Third"},
                     {"https://x.test/", "X"},
                     {"https://www.example.com/", "Home"}}));
    const auto id = track("seo tools", "bing");

    const auto r = check_tracked_keyword(db, id, "zh-CN");
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.keyword, "seo tools");
    EXPECT_EQ(r.position, 2);
    EXPECT_EQ(r.error, "");

    // Always asked as zh-CN in China, with one of the pool's user agents.
    ASSERT_EQ(engine.request_count(), 1u);
    const auto request = engine.requests()[0];
    // The keyword's space is sent as %20, not as a plus sign.
    EXPECT_EQ(request.query, "q=seo%20tools&count=30&setlang=zh-CN&mkt=zh-CN");
    EXPECT_EQ(request.header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
    const auto ua = request.header("User-Agent");
    EXPECT_NE(std::find(tessaloom::net::kUserAgentPool.begin(), tessaloom::net::kUserAgentPool.end(), ua),
              tessaloom::net::kUserAgentPool.end())
        << ua;

    const auto snaps = history(id);
    ASSERT_EQ(snaps.size(), 1u);
    // The fixture's clock stands still during the check, so times can be compared exactly.
    EXPECT_EQ(snaps[0].checked_at, now);
    EXPECT_EQ(snaps[0].position, 2);
    EXPECT_EQ(snaps[0].ranking_url, "https://shop.example.com/p");
    // The page holds "&amp;amp;" as an entity; the stored title is the decoded text.
    EXPECT_EQ(snaps[0].title, "Shop & more");
    EXPECT_EQ(snaps[0].source, "auto");
    // The list keeps the other sites too, all five here because the page has fewer than ten.
    EXPECT_EQ(json::parse(snaps[0].serp_top10).size(), 5u);
    // A daily keyword is due one day after the check: 24 * 3600 = 86400 seconds.
    EXPECT_EQ(listed(id).next_run_at, now + 86400);
}

// Not being ranked is a successful check with position -1, so a snapshot is stored with an empty
// address and title. The results seen are still kept in it, and the weekly keyword moves on by 7 *
// 86400 = 604800 seconds.
TEST_F(Check, GooglePageWithoutTheTargetStoresNotRanked) {
    serve(google_page({{"https://a.test/", "A"}, {"https://b.test/", "B"}, {"https://c.test/", "C"}}));
    const auto id = track("关键词", "google", "weekly");

    const auto r = check_tracked_keyword(db, id, "zh-CN");
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.position, -1);
    EXPECT_EQ(engine.requests()[0].query, "q=%E5%85%B3%E9%94%AE%E8%AF%8D&num=30&hl=zh-CN&gl=CN&udm=14");
    const auto snaps = history(id);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].position, -1);
    EXPECT_EQ(snaps[0].ranking_url, "");
    EXPECT_EQ(snaps[0].title, "");
    EXPECT_EQ(json::parse(snaps[0].serp_top10).size(), 3u);
    EXPECT_EQ(listed(id).next_run_at, now + 604800);
}

// The order of the cases matters, because failures add up on each keyword. Google fails in the
// first, second and fourth case; Bing fails in the third and fifth and once more after the server
// stops. Both end at three failures, and since the clock never moves they share the same delay of
// 2400 seconds.
TEST_F(Check, FailuresStoreNoSnapshotAndPutTheNextCheckOff) {
    const auto google = track("g");
    const auto bing = track("b", "bing");
    struct Case {
        std::string page;
        int status;
        std::int64_t id;
        const char* locale;
        // The language of this text follows the locale passed to the check, and plain "en" is
        // accepted as well as "en-US".
        std::string error;
    };
    const Case cases[] = {
        {kRobotCheck, 200, google, "zh-CN", "未解析到搜索结果（可能触发人机验证），可改用手动捕获后录入"},
        {"<html><body>busy</body></html>", 429, google, "zh-CN", "Google 返回状态码 429"},
        {"", 503, bing, "zh-CN", "Bing 返回状态码 503"},
        {kRobotCheck, 200, google, "en-US",
         "No search results parsed (a robot check may have been triggered); you can capture the page by hand and "
         "enter the rank"},
        {"", 503, bing, "en", "Bing answered with status 503"},
    };
    for (const auto& c : cases) {
        serve(c.page, c.status);
        const auto r = check_tracked_keyword(db, c.id, c.locale);
        EXPECT_FALSE(r.success);
        // A failure reports the same -1 as a page without the target, so only the success flag
        // tells them apart.
        EXPECT_EQ(r.position, -1);
        EXPECT_EQ(r.error, c.error);
    }
    engine.stop();  // nothing listens any more
    const auto refused = check_tracked_keyword(db, bing, "zh-CN");
    // Only the beginning is compared, as the text after it is not fixed by this test.
    EXPECT_TRUE(refused.error.starts_with("Bing 请求失败: ")) << refused.error;
    // The keyword is filled in even though the request failed, so callers can name it in a
    // message.
    EXPECT_EQ(refused.keyword, "b");

    EXPECT_TRUE(history(google).empty());
    EXPECT_TRUE(history(bing).empty());
    // Each failure is kept on its keyword, which waits longer after every failure in a row.
    const auto g = listed(google);
    EXPECT_EQ(g.failures, 3);
    // The last failure decides the kind: a page answered with status 200 but without results
    // counts as blocked, although a 429 came earlier.
    EXPECT_EQ(g.last_error_kind, "blocked");
    EXPECT_EQ(g.last_error_at, now);
    EXPECT_EQ(g.next_run_at, now + 2400);
    const auto b = listed(bing);
    EXPECT_EQ(b.failures, 3);
    EXPECT_EQ(b.last_error_kind, "network");
    EXPECT_FALSE(b.last_error.empty());
    EXPECT_EQ(b.next_run_at, now + 2400);
}

// An id that is not stored ends the check before any request is sent. The result still carries the
// id asked for, and comparing its JSON as text fixes the names and order of the keys.
TEST_F(Check, UnknownKeywordAndClosedDatabase) {
    const auto r = check_tracked_keyword(db, 999, "zh-CN");
    EXPECT_EQ(json(r).dump(), R"({"keyword_id":999,"keyword":"","success":false,"position":-1,"error":"关键词不存在"})");
    EXPECT_EQ(engine.request_count(), 0u);

    // A database that cannot be opened reads as a missing keyword.
    tessaloom::database::DbState unreachable((dir / "missing" / "folder" / "crawler.db").string());
    EXPECT_EQ(check_tracked_keyword(unreachable, 1, "zh-CN").error, "关键词不存在");
}

// Four ids need three pauses, since none follows the last check. The unknown id 999 does not stop
// the run and still counts towards progress.
TEST_F(Check, RunChecksEveryIdInOrderWithProgressAndOnePausePerGap) {
    serve(google_page({{"https://example.com/", "Home"}}));
    const auto first = track("one");
    const auto second = track("two");
    int pauses = 0;
    // The pause is passed in as a function, so the test counts the calls instead of waiting out
    // real gaps.
    const auto results = run_rank_checks(db, {first, 999, second, first}, events.emitter(), [&] { ++pauses; }, "zh-CN");

    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].keyword_id, first);
    EXPECT_EQ(results[1].error, "关键词不存在");
    EXPECT_EQ(results[2].position, 1);
    EXPECT_TRUE(results[3].success);  // a repeated id is checked again
    EXPECT_EQ(pauses, 3);
    // The repeated id left a second snapshot; the two are not merged.
    EXPECT_EQ(history(first).size(), 2u);

    const auto sent = events.all();
    // One progress event for each of the four ids plus the closing event.
    ASSERT_EQ(sent.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].first, "rank-check-progress");
        EXPECT_EQ(sent[i].second.dump(), R"({"done":)" + std::to_string(i + 1) + R"(,"total":4})");
    }
    EXPECT_EQ(sent[4].first, "rank-check-done");
    EXPECT_TRUE(sent[4].second.is_null());
}

// An empty list sends the closing event but no progress and no pause, so a listener waiting for
// the end is still released.
TEST_F(Check, RunWithoutIdsOnlySaysDone) {
    int pauses = 0;
    EXPECT_TRUE(run_rank_checks(db, {}, events.emitter(), [&] { ++pauses; }, "zh-CN").empty());
    EXPECT_EQ(pauses, 0);
    ASSERT_EQ(events.all().size(), 1u);
    EXPECT_EQ(events.all()[0].first, "rank-check-done");
}

}  // namespace
