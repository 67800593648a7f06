// The capture channel of the rendering windows: addresses, pieces and the one-shot result.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <thread>

#include "render/capture.hpp"

namespace {

using namespace tessaloom::render;
using namespace std::chrono_literals;

// Pieces are joined by index, not by arrival: they come as 2, 0, 0, 1 and give "Abc". Until the
// set is complete the call returns an empty optional, and completing it takes the pieces out of
// the store.
TEST(ChunkStoreTest, CompletesWhenEveryIndexBelowTotalIsThere) {
    ChunkStore store;
    EXPECT_FALSE(add_capture_chunk(store, 2, 3, "c"));
    EXPECT_FALSE(add_capture_chunk(store, 0, 3, "a"));
    EXPECT_FALSE(add_capture_chunk(store, 0, 3, "A"));  // a repeat replaces
    EXPECT_EQ(add_capture_chunk(store, 1, 3, "b"), "Abc");
    EXPECT_TRUE(store.chunks.empty());

    ChunkStore stray;
    EXPECT_FALSE(add_capture_chunk(stray, 5, 2, "x"));  // an index at or above total does not count
    EXPECT_FALSE(add_capture_chunk(stray, 0, 2, "a"));
    EXPECT_EQ(add_capture_chunk(stray, 1, 2, "b"), "ab");
    // Completion removes the pieces that were counted; the stray one stays behind.
    EXPECT_EQ(stray.chunks.size(), 1u);

    // With a total of zero nothing is awaited, so the first call completes with an empty text,
    // which differs from the empty optional of an unfinished set.
    ChunkStore empty;
    EXPECT_EQ(add_capture_chunk(empty, 0, 0, "ignored"), "");
}

// Only percent escapes are decoded: "%20" becomes a space, while the plus sign in "x+y" stays. A
// number may carry a leading plus, and unknown keys such as "x" are ignored.
TEST(CaptureAddressTest, ReadsTheFragment) {
    auto c = parse_capture_address("http://crawl-capture.invalid/#chunk=+1&total=3&token=t0&doc=d1&data=%E4%BD%A0%20x+y&x=1");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->chunk, 1u);
    EXPECT_EQ(c->total, 3u);
    EXPECT_EQ(c->token, "t0");
    EXPECT_EQ(c->document, "d1");
    EXPECT_EQ(c->text, "你 x+y");
    EXPECT_FALSE(c->cut);
    EXPECT_TRUE(parse_capture_address("http://h/#chunk=0&total=1&cut=1&data=a")->cut) << "sent at a bound";

    // When a key is repeated, the last value wins.
    auto last = parse_capture_address("http://h/#chunk=0&chunk=2&total=3&data=a&data=b");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->chunk, 2u);
    EXPECT_EQ(last->text, "b");

    // These are refused as a whole: no fragment, no data, an empty or negative number, trailing
    // letters, a number too large to hold, bytes that are not UTF-8, and a key without "=".
    for (const char* bad : {"http://h/", "http://h/#chunk=0&total=1", "http://h/#chunk=&total=1&data=x",
                            "http://h/#chunk=-1&total=1&data=x", "http://h/#chunk=1a&total=1&data=x",
                            "http://h/#chunk=99999999999999999999&total=1&data=x", "http://h/#chunk=0&total=1&data=%FF",
                            "http://h/#chunk&total=1&data=x"})
        EXPECT_FALSE(parse_capture_address(bad)) << bad;

    // The host has to match in full, under either scheme. A longer host that begins with the name,
    // or the name inside a fragment, does not count.
    EXPECT_TRUE(is_capture_address("http://crawl-capture.invalid/#chunk=0"));
    EXPECT_TRUE(is_capture_address("https://crawl-capture.invalid"));
    EXPECT_FALSE(is_capture_address("http://crawl-capture.invalid.example.com/"));
    EXPECT_FALSE(is_capture_address("http://example.com/#crawl-capture.invalid"));
}

// The data is inserted as given, so callers escape it themselves, as in "hello%20".
std::string address(std::string_view token, std::string_view doc, int k, int n, std::string_view data) {
    return fmt::format("http://{}/#chunk={}&total={}&token={}&doc={}&data={}", kCaptureHost, k, n, token, doc, data);
}

// The return value tells the window whether to go on with a navigation: true for ordinary
// addresses, false for those on the capture host, even when their content is dropped. The future
// is taken before the first piece arrives, as a waiting renderer would.
TEST(CaptureChannelTest, AssemblesOneDocumentAcknowledgingEachPiece) {
    CaptureChannel channel("tok");
    auto result = channel.result();
    std::vector<std::pair<std::string, std::uint64_t>> acks;
    auto ack = [&](const std::string& d, std::uint64_t k) { acks.emplace_back(d, k); };

    EXPECT_TRUE(channel.on_navigation("http://127.0.0.1:8080/next", ack)) << "ordinary navigations proceed";
    EXPECT_FALSE(channel.on_navigation("http://crawl-capture.invalid/", ack)) << "no fragment: stopped, nothing else";
    EXPECT_FALSE(channel.on_navigation(address("wrong", "d1", 0, 1, "evil"), ack)) << "a foreign token is dropped";
    // This piece is accepted and acknowledged, but its document never completes because "d2" takes
    // over.
    EXPECT_FALSE(channel.on_navigation(address("tok", "d1", 0, 2, "stale"), ack));
    // A new document starts afresh: the earlier one's piece does not mix in.
    EXPECT_FALSE(channel.on_navigation(address("tok", "d2", 1, 2, "world"), ack));
    EXPECT_FALSE(channel.on_navigation(address("tok", "d2", 0, 2, "hello%20"), ack));
    // A wait of zero is enough, since the result is set inside the call that delivers the last
    // piece.
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(result.get(), "hello world");
    // Every accepted piece is acknowledged, the last one too, so the script stops resending.
    EXPECT_EQ(acks, (std::vector<std::pair<std::string, std::uint64_t>>{{"d1", 0}, {"d2", 1}, {"d2", 0}}));
    EXPECT_FALSE(channel.cut_short());
    // Completion is signalled once; later pieces are dropped.
    EXPECT_FALSE(channel.on_navigation(address("tok", "d3", 0, 1, "late") + "&cut=1", ack));
    EXPECT_FALSE(channel.cut_short());

    // A capture sent at a bound still delivers its text; the flag only tells the reader that the
    // page had not settled.
    CaptureChannel bounded("tok");
    auto cut = bounded.result();
    EXPECT_FALSE(bounded.on_navigation(address("tok", "d1", 0, 1, "still%20changing") + "&cut=1", ack));
    EXPECT_EQ(cut.get(), "still changing");
    EXPECT_TRUE(bounded.cut_short());
}

// Closing without a result gives up the promise, so the waiting side gets an exception instead of
// blocking for good.
TEST(CaptureChannelTest, ClosingBreaksTheWait) {
    CaptureChannel channel("tok");
    auto result = channel.result();
    channel.close();
    EXPECT_THROW(result.get(), std::future_error);
}

// The reason travels as the error side of the result, not as an exception. Whatever comes first
// settles the channel: neither a second failure nor a complete late document may replace it.
TEST(CaptureChannelTest, AFailedLoadAnswersItsReasonOnce) {
    CaptureChannel channel("tok");
    auto result = channel.result();
    channel.fail("Connection refused");
    channel.fail("a second reason is dropped");
    EXPECT_FALSE(channel.on_navigation(address("tok", "d1", 0, 1, "late"), {}));
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(result.get(), tessaloom::Result<std::string>(std::unexpected<std::string>("Connection refused")));
}

// The scripts are checked as text and never run. The names in them must equal those the C++ side
// uses, or the two would not find each other.
TEST(CaptureScriptTest, CarriesTheTokenAndTheChannelsNames) {
    std::string s = crawl_page_script("abc123");
    EXPECT_NE(s.find("'abc123'"), std::string::npos);
    EXPECT_NE(s.find(std::string(kCaptureHost)), std::string::npos);
    EXPECT_NE(s.find("__crawl_injected"), std::string::npos);
    EXPECT_NE(s.find("data-crawl-links"), std::string::npos);
    EXPECT_EQ(s.find('%'), std::string::npos) << "every placeholder is filled";
    EXPECT_NE(s.find(std::string(kPageIdleEvent)), std::string::npos) << "it hears when the page's own work ends";
    std::string page = page_activity_script(1500, 4000);
    EXPECT_NE(page.find("TIMER = 1500, CHAIN = 4000"), std::string::npos);
    EXPECT_EQ(page.find('%'), std::string::npos);
    // The document id is escaped as a string literal, so a quote in it cannot end the argument
    // early. The leading test makes the call do nothing on a page without the function.
    EXPECT_EQ(capture_ack_script("d\"1", 4), R"(window.__crawlAck && window.__crawlAck("d\"1", 4))");
}

// Eight threads draw 100 numbers each. A set of 800 rules out duplicates, and a span of 799 rules
// out gaps; the first number is left open because it depends on earlier draws in the process.
TEST(WindowNumberTest, NumbersAreUniqueAcrossThreads) {
    std::set<std::uint64_t> seen;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // Drawn outside the lock on purpose of the test: the mutex guards only the set, so
                // the threads really compete for numbers.
                auto n = next_window_number();
                std::lock_guard lock(m);
                seen.insert(n);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.size(), 800u);
    EXPECT_EQ(*seen.rbegin() - *seen.begin(), 799u);
}

}  // namespace
