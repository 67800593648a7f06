// The measurement's pieces that need no browser: the rating, the record made of a report, and the
// WebKit window's navigation handler that takes reports from the probe (and from nobody else).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vitals/web_vitals.hpp"
#include "vitals/webkit_vitals.hpp"

namespace {

using namespace std::chrono_literals;
using tessaloom::json;
using namespace tessaloom::vitals;

// Both limits belong to the better rating: 2500 is still "good" and 4000 still "ni". Zero,
// negative values and NaN are no measurement and give "unknown", while infinity counts as a very
// slow page.
TEST(CwvRating, OnlyLcpCounts) {
    const std::pair<double, const char*> cases[] = {
        {0, "unknown"},     {-5, "unknown"}, {std::nan(""), "unknown"}, {1, "good"},
        {2500, "good"},     {2500.5, "ni"},  {4000, "ni"},              {4000.5, "poor"},
        {std::numeric_limits<double>::infinity(), "poor"},
    };
    for (auto [lcp, rating] : cases) EXPECT_EQ(cwv_rating(lcp), rating) << lcp;
}

TEST(PerfRecord, TakesNumbersOnlyAndLeavesEverythingElseUnmeasured) {
    auto full = perf_from_report(json::parse(R"({"ttfb":12.5,"fcp":300,"lcp":2600,"cls":0.02,"inp":48,"load":900})"),
                                 "https://example.com/", 1700000000);
    // Whole numbers come out as 300.0 because the record holds floating-point values. The score is
    // derived from the LCP alone: 2600 lies above 2500 and up to 4000, hence "ni".
    EXPECT_EQ(json(full).dump(),
              R"({"url":"https://example.com/","ttfb":12.5,"fcp":300.0,"lcp":2600.0,"cls":0.02,"inp":48.0,"load":900.0,"score":"ni","checked_at":1700000000})");

    // A page without interaction reports INP null; a CLS of 0 is a measured 0.
    auto partial = perf_from_report(json::parse(R"({"lcp":1200,"inp":null,"cls":0,"fcp":true,"load":"soon"})"), "u", 5);
    // The boolean fcp and the text in load are treated like the absent ttfb and become null. The
    // keys stay in the output, so a reader finds the same members whatever was measured.
    EXPECT_EQ(json(partial).dump(),
              R"({"url":"u","ttfb":null,"fcp":null,"lcp":1200.0,"cls":0.0,"inp":null,"load":null,"score":"good","checked_at":5})");

    // A report that the probe's bound cut says so; nothing else does.
    auto cut = perf_from_report(json::parse(R"({"lcp":5200,"cls":0.4,"cut":true})"), "u", 5);
    // "cut_short" is written only when it is set; the records above end at checked_at.
    EXPECT_EQ(json(cut).dump(),
              R"({"url":"u","ttfb":null,"fcp":null,"lcp":5200.0,"cls":0.4,"inp":null,"load":null,"score":"poor","checked_at":5,"cut_short":true})");
    // Only a JSON true sets the flag, not some other value that looks like a yes.
    EXPECT_FALSE(perf_from_report(json::parse(R"({"lcp":1,"cut":"yes"})"), "u", 5).cut_short);

    // A report that is no object still gives a full record, with every measure null and the score
    // "unknown".
    auto array = perf_from_report(json::parse("[2000, 3000]"), "u", 5);
    EXPECT_EQ(json(array).dump(),
              R"({"url":"u","ttfb":null,"fcp":null,"lcp":null,"cls":null,"inp":null,"load":null,"score":"unknown","checked_at":5})");
}

// The handler's result says whether the window may go on with the navigation: true lets it load,
// false stops it. Delivery is seen separately, through the future that arm() hands out.
TEST(CaptureNavigation, TakesTheProbesReportOnceAndStopsEverySentinelNavigation) {
    ReportSlot slot;
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::string report = R"({"ttfb":1,"lcp":2})";
    // The report above in percent-encoded form: %7B and %7D are the braces, %22 the quote, %3A the
    // colon and %2C the comma. The handler has to decode it back to exactly that text.
    const std::string sent = "http://perf-capture.invalid/#data=%7B%22ttfb%22%3A1%2C%22lcp%22%3A2%7D&token=" + token;

    // Only the host decides whether an address is a sentinel. An ordinary page passes even with
    // the right token in its fragment, and so does the different host crawl-capture.invalid.
    EXPECT_TRUE(cwv_capture_navigation("https://example.com/page#data=x&token=" + token, token, slot));
    EXPECT_TRUE(cwv_capture_navigation("http://crawl-capture.invalid/#data=x", token, slot));

    // Armed before the bad addresses are tried, so that one wrongly accepted would make this
    // future ready and show up in the loop.
    auto first = slot.arm();
    struct Case {
        std::string uri;
        const char* why;
    };
    // Each of these is stopped but delivers nothing, and the slot stays armed for the real report
    // that follows.
    const Case ignored[] = {
        {"http://perf-capture.invalid/", "no fragment"},
        {"http://perf-capture.invalid/#data=%7B%7D", "no token"},
        {"http://perf-capture.invalid/#data=%7B%7D&token=feed", "another token"},
        {"http://perf-capture.invalid/#data=%FF%FE&token=" + token, "not UTF-8"},
    };
    for (const auto& c : ignored) {
        EXPECT_FALSE(cwv_capture_navigation(c.uri, token, slot)) << c.why;
        // A wait of zero only polls, so a future that is still empty does not hold up the test.
        EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << c.why;
    }
    EXPECT_FALSE(cwv_capture_navigation(sent, token, slot));
    ASSERT_EQ(first.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(first.get(), report);

    // The sender is used up: a second report is dropped until the slot is armed again.
    EXPECT_FALSE(cwv_capture_navigation(sent, token, slot));
    auto second = slot.arm();
    // The token may stand before the data. In the data %25 becomes a percent sign, while %zz has
    // no hex digits and stays.
    EXPECT_FALSE(cwv_capture_navigation("http://perf-capture.invalid/#token=" + token + "&data=100%25%zz", token, slot));
    EXPECT_EQ(second.get(), "100%%zz") << "a malformed escape is copied as it stands";
}

TEST(ReportSlotTest, ArmingAgainOrDroppingBreaksTheWaitingSender) {
    ReportSlot slot;
    auto replaced = slot.arm();
    auto current = slot.arm();
    // Arming again gives up the earlier sender unfulfilled, so whoever waits on it gets an
    // exception at once instead of blocking for good.
    EXPECT_THROW(replaced.get(), std::future_error);
    slot.drop();
    EXPECT_THROW(current.get(), std::future_error);
    slot.deliver("late");  // nobody waits: nothing happens
}

TEST(ProbeScript, ReportsThroughTheEnginesFunction) {
    // The engine supplies the function that sends the report, with the token already in it, and
    // the probe script is built around that function.
    auto script = cwv_probe_script(webkit_report_function("feedbeef"));
    // The two pieces searched for here form the address that the navigation handler takes apart:
    // first the data, then the token.
    EXPECT_NE(script.find("'http://perf-capture.invalid/#data='"), std::string::npos);
    EXPECT_NE(script.find("'&token=feedbeef'"), std::string::npos);
    // A finished script holds no percent sign at all, so any that is found is a placeholder left
    // over. Script code that uses one for something else would fail here too.
    EXPECT_EQ(script.find('%'), std::string::npos) << "every placeholder filled";
}

}  // namespace
