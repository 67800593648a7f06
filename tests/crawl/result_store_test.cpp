// The compact record store and the user-agent pool.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crawl/result_store.hpp"
#include "net/user_agents.hpp"

namespace {

using namespace tessaloom;

// The same `i` gives the same record each time, so tests can build the expected value afresh
// instead of keeping a copy. Between them the records cover text that JSON must escape, empty
// strings and lists, findings with and without details, and an error.
CrawlResult sample(int i) {
    CrawlResult r;
    r.url = "https://site.test/p" + std::to_string(i);
    r.status_code = static_cast<std::uint16_t>(200 + i);
    r.title = "Title ✓ \"quoted\" \\ back\tslash\n\x01\x7f " + std::to_string(i);
    r.keywords = "k";
    r.meta_description = i % 2 ? "" : "desc";
    r.internal_links = {"https://site.test/a", "https://site.test/b", "https://site.test/p" + std::to_string(i + 1)};
    r.external_links = {"https://other.test/"};
    r.js_files = {};
    r.css_files = {"https://site.test/s.css"};
    r.parent_url = "https://site.test/";
    r.seo_audit = {AuditFinding{1, 3, {}, {}},
                   AuditFinding{4, 2, {"1", std::to_string(i + 1)}, {"x", "y " + std::to_string(i)}},
                   AuditFinding{25, 1, {"HSTS", "Referrer-Policy"}, {}}};
    r.h1 = "H | H";
    r.h2 = "";
    // The byte C3 opens a two-byte UTF-8 sequence, but "(" cannot continue it. Record 2 therefore
    // carries invalid UTF-8, and only tests that go up to `i` = 2 cover it.
    r.h3 = i == 2 ? std::string("broken \xC3( text") : "three";
    r.content_type = "text/html; charset=utf-8";
    r.page_size = 1000 + i;
    r.word_count = 42 * i;
    if (i == 1) r.error = "无法获取页面：connection refused";
    return r;
}

TEST(ResultStoreTest, GivesBackEveryRecordInOrder) {
    crawl::ResultStore store;
    std::vector<CrawlResult> in;
    for (int i = 0; i < 5; ++i) {
        in.push_back(sample(i));
        // push() answers the number of records so far, this one included.
        EXPECT_EQ(store.push(in.back()), static_cast<std::size_t>(i + 1));
    }
    EXPECT_EQ(store.size(), 5u);
    auto out = store.take();
    ASSERT_EQ(out.size(), in.size());
    // Compared as JSON text, which covers the fields that are written out and shows invalid bytes
    // the way an answer would.
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(dump_json(json(out[i])), dump_json(json(in[i])));
    EXPECT_EQ(store.size(), 0u);
}

TEST(ResultStoreTest, HoldsRecordsOnlyWhileTheAnswerCanCarryThemAndCountsTheRest) {
    // As many as the answer carries: every one is kept.
    crawl::ResultStore store(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(store.push(sample(i)), static_cast<std::size_t>(i + 1));
    auto out = store.take();
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].url, sample(static_cast<int>(i)).url);
    EXPECT_EQ(store.size(), 0u);

    // One more: the answer will only name the count, so none is held, and later ones are counted.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(store.push(sample(i)), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(store.size(), 5u);
    EXPECT_TRUE(store.take().empty());
    EXPECT_EQ(store.size(), 0u);
}

TEST(ResultStoreTest, ThreadsPushingPastTheLimitLeaveItCountedAndEmpty) {
    // Pushes compress outside the lock: the records are let go only once none is being filled.
    crawl::ResultStore store(50);
    // Eight threads with 25 records each make 200 pushes against a limit of 50, so the limit is
    // crossed while other threads may still be compressing.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) store.push(sample(t * 25 + i));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(store.size(), 200u);
    EXPECT_EQ(store.take_json(), "[]");
}

TEST(ResultStoreTest, WritesTheAnswerAsOneJsonArray) {
    crawl::ResultStore store;
    json expected = json::array();
    for (int i = 0; i < 3; ++i) {
        store.push(sample(i));
        expected.push_back(json(sample(i)));
    }
    EXPECT_EQ(store.take_json(), dump_json(expected));
    // The first call emptied the store, and an empty store still answers a valid array.
    EXPECT_EQ(store.take_json(), "[]");

    // Without audits: the same records in the same key order, only "seo_audit" left out.
    json lean = json::array();
    for (int i = 0; i < 3; ++i) {
        store.push(sample(i));
        json record = json(sample(i));
        record.erase("seo_audit");
        lean.push_back(record);
    }
    // The texts are compared exactly, so a changed key order fails as well as a wrong value.
    EXPECT_EQ(store.take_json(false), dump_json(lean));
}

TEST(UserAgentPoolTest, WorkersTakeEntriesInTurnAndTheCursorRotates) {
    EXPECT_EQ(net::kUserAgentPool.size(), 9u);
    EXPECT_EQ(net::user_agent_at(9), net::user_agent_at(0));
    EXPECT_NE(net::user_agent_at(6).find("iPhone"), std::string_view::npos);
    EXPECT_NE(net::user_agent_at(7).find("Android"), std::string_view::npos);
    EXPECT_EQ(net::user_agent_at(2),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 "
              "Safari/537.36");
    // The cursor is shared by the whole process and other tests may have moved it, so the test
    // first finds where it stands.
    std::string_view first = net::next_user_agent();
    std::size_t at = 0;
    while (net::kUserAgentPool[at] != first) ++at;
    // Nine further calls go once round the pool. Starting at entry 7, they give 8, then 0 to 6,
    // and end on 7 again, since user_agent_at() wraps its index.
    for (std::size_t i = 1; i <= 9; ++i) EXPECT_EQ(net::next_user_agent(), net::user_agent_at(at + i));
}

}  // namespace
