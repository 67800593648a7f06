#include "database/linkdb_queries.hpp"

#include <cmath>

#include "base/clock.hpp"
#include "database/crawl_queries.hpp"
#include "db_fixture.hpp"

using namespace qv_test;

namespace {

struct LinkDb : DbFixture {
    std::int64_t task = 0;
    void SetUp() override {
        DbFixture::SetUp();
        task = insert_task(conn(), "https://site.test/").value_or(0);
    }
    void add_page(const std::string& url, const std::string& external_links, std::int64_t t = 0) {
        CrawlPageInsert p;
        p.task_id = t ? t : task;
        p.url = url;
        p.external_links = external_links;
        ASSERT_EQ(insert_pages_batch(conn(), std::span(&p, 1)).stored, 1u);
    }
    void add_links(int domains, int per_domain) {
        std::string sql = "BEGIN;";
        for (int d = 0; d < domains; ++d)
            for (int i = 0; i <= d % per_domain; ++i)
                sql += "INSERT INTO backlinks (task_id, from_url, from_domain, to_url, to_domain, first_seen) VALUES (" +
                       std::to_string(task) + ", 'f', 'site.test', 'u', 'd" + std::to_string(d) + ".test', 1);";
        ASSERT_TRUE(conn().exec(sql + "COMMIT;"));
    }
};

}  // namespace

TEST(UrlDomain, HostAsABrowserReadsIt) {
    struct Case {
        const char* url;
        const char* host;
    };
    const Case cases[] = {
        {"HTTPS://User:Pw@WWW.Example.COM:8443/a?b#c", "www.example.com"},
        {"https://münchen.de/", "xn--mnchen-3ya.de"},
        {"http://[2001:DB8::1]:80/", "[2001:db8::1]"},
        {"http://0x7f.1/", "127.0.0.1"},
        {"  https://a.test/  ", "a.test"},
        {"/relative/path", ""},
        {"relative.html", ""},
        {"mailto:someone@a.test", ""},
        {"data:text/plain,hi", ""},
        {"", ""},
        {"http://exa mple.com/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_domain(c.url), c.host) << c.url;
}

TEST_F(LinkDb, RebuildTakesEveryStringOfEveryListAndReplacesTheOldRows) {
    add_page("https://site.test/", R"(["https://A.test/x", "/relative", "https://a.test/x", 5, null, "", {"u":1}])");
    add_page("https://site.test/b", R"(["https://a.test/x"])");
    for (const char* bad : {"[]", "not json", R"({"a":"https://x.test/"})", R"([1, null])", R"(["https://x.test/"] x)"})
        add_page(std::string("https://site.test/") + bad, bad);
    const std::int64_t other = insert_task(conn(), "https://other.test/").value();
    add_page("https://other.test/", R"(["https://z.test/"])", other);
    ASSERT_TRUE(rebuild_backlinks(conn(), other));

    set_clock_for_tests([] { return std::int64_t{1000}; });
    ASSERT_TRUE(rebuild_backlinks(conn(), task));
    auto first = list_backlinks(conn(), task, -1).value();
    set_clock_for_tests([] { return std::int64_t{2000}; });
    ASSERT_TRUE(rebuild_backlinks(conn(), task));
    set_clock_for_tests({});

    auto links = list_backlinks(conn(), task, -1).value();
    ASSERT_EQ(links.size(), 5u);  // one set of rows, with new ids and the second run's time
    EXPECT_GT(links.back().id, first.front().id);
    // Newest first: the second page's link, then the first page's in reverse list order.
    EXPECT_EQ(links[0].to_url, "https://a.test/x");
    EXPECT_EQ(links[1].to_url, "");
    EXPECT_EQ(links[1].to_domain, "");
    EXPECT_EQ(links[3].to_url, "/relative");
    EXPECT_EQ(links[3].to_domain, "");
    EXPECT_EQ(links[4].to_url, "https://A.test/x");
    EXPECT_EQ(links[4].to_domain, "a.test");
    for (const auto& l : links) {
        EXPECT_EQ(l.from_domain, "site.test");
        EXPECT_EQ(l.anchor, "");
        EXPECT_EQ(l.first_seen, 2000);
    }
    EXPECT_EQ(list_backlinks(conn(), task, 0).value().size(), 0u);
    EXPECT_EQ(list_backlinks(conn(), task, 2).value().size(), 2u);
    EXPECT_EQ(list_backlinks(conn(), other, -1).value().size(), 1u);  // another task's rows untouched

    auto s = backlink_summary(conn(), task).value();
    EXPECT_EQ(s.total, 5);
    EXPECT_EQ(s.domains, 2);  // a.test and ""
    ASSERT_EQ(s.top.size(), 2u);
    EXPECT_EQ(s.top[0], (std::pair<std::string, std::int64_t>{"a.test", 3}));

    // A task without pages loses its links and gets none.
    ASSERT_TRUE(conn().exec("DELETE FROM crawl_pages WHERE task_id = " + std::to_string(task)));
    ASSERT_TRUE(rebuild_backlinks(conn(), task));
    auto empty = backlink_summary(conn(), task).value();
    EXPECT_EQ(empty.total + empty.domains, 0);
    EXPECT_TRUE(empty.top.empty());
}

TEST_F(LinkDb, FailedRebuildKeepsThePreviousLinks) {
    add_page("https://site.test/", R"(["https://a.test/", "https://b.test/"])");
    ASSERT_TRUE(rebuild_backlinks(conn(), task));
    add_page("https://site.test/2", R"(["https://c.test/"])");
    ASSERT_TRUE(conn().exec("CREATE TRIGGER no_c BEFORE INSERT ON backlinks WHEN NEW.to_domain = 'c.test' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto r = rebuild_backlinks(conn(), task);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "refused");
    EXPECT_EQ(list_backlinks(conn(), task, -1).value().size(), 2u);
    EXPECT_TRUE(sqlite3_get_autocommit(conn().raw()));
}

TEST_F(LinkDb, SummaryTopHoldsFiftyDomains) {
    add_links(60, 3);
    auto s = backlink_summary(conn(), task).value();
    EXPECT_EQ(s.domains, 60);
    ASSERT_EQ(s.top.size(), 50u);
    for (std::size_t i = 1; i < s.top.size(); ++i) EXPECT_GE(s.top[i - 1].second, s.top[i].second);
    EXPECT_EQ(s.top[0].second, 3);
}

TEST_F(LinkDb, KeywordMetricsUpsertKeepsTheRow) {
    set_clock_for_tests([] { return std::int64_t{500}; });
    ASSERT_TRUE(upsert_keyword_metric(conn(), "seo", 100, 10, "a"));
    const std::int64_t id = scalar(conn(), "SELECT id FROM keyword_metrics");
    set_clock_for_tests([] { return std::int64_t{600}; });
    ASSERT_TRUE(upsert_keyword_metric(conn(), "seo", 300, 30, "a"));
    ASSERT_TRUE(upsert_keyword_metric(conn(), "seo", 200, 20, "b"));
    ASSERT_TRUE(upsert_keyword_metric(conn(), "SEO", 50, 5, "a"));  // exact comparison: another row
    set_clock_for_tests({});
    EXPECT_EQ(scalar(conn(), "SELECT id FROM keyword_metrics WHERE source = 'a' AND keyword = 'seo'"), id);
    auto all = list_keyword_metrics(conn(), -1).value();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].volume, 300);
    EXPECT_EQ(all[0].difficulty, 30);
    EXPECT_EQ(all[0].last_updated, 600);
    EXPECT_EQ(all[2].keyword, "SEO");
    EXPECT_EQ(list_keyword_metrics(conn(), 0).value().size(), 0u);
    EXPECT_EQ(list_keyword_metrics(conn(), 1).value().size(), 1u);
}

TEST_F(LinkDb, PagePerfUpsertAndOrder) {
    auto perf = [](const char* url, double lcp, std::int64_t at) { return PagePerf{url, 1, 2, lcp, 0.1, 4, 5, "ok", at}; };
    ASSERT_TRUE(upsert_page_perf(conn(), task, "https://site.test/a", perf("https://site.test/a", 1200, 1)));
    const std::int64_t id = scalar(conn(), "SELECT id FROM page_perf");
    ASSERT_TRUE(upsert_page_perf(conn(), task, "https://site.test/a", perf("https://site.test/a", 3000, 2)));
    ASSERT_TRUE(upsert_page_perf(conn(), task, "https://site.test/b", perf("https://site.test/b", 0, 3)));
    ASSERT_TRUE(upsert_page_perf(conn(), task, "https://site.test/c", perf("https://site.test/c", 2500.5, 4)));
    ASSERT_TRUE(upsert_page_perf(conn(), 999, "https://site.test/a", perf("https://site.test/a", 1, 5)));  // no task check
    EXPECT_EQ(scalar(conn(), "SELECT id FROM page_perf WHERE task_id = " + std::to_string(task) +
                                 " AND url = 'https://site.test/a'"),
              id);
    auto list = list_page_perf(conn(), task).value();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].url, "https://site.test/a");
    EXPECT_EQ(list[0].lcp, 3000);
    EXPECT_EQ(list[0].checked_at, 2);
    EXPECT_EQ(list[1].lcp, 2500.5);
    EXPECT_EQ(list[2].url, "https://site.test/b");

    // A measurement that was not a number is stored as NULL; it reads back as one, not as a
    // failure of the whole list.
    ASSERT_TRUE(upsert_page_perf(conn(), task, "https://site.test/d", perf("https://site.test/d", NAN, 6)));
    list = list_page_perf(conn(), task).value();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(dump_json(json(list.back())),
              R"({"url":"https://site.test/d","ttfb":1.0,"fcp":2.0,"lcp":null,"cls":0.1,"inp":4.0,"load":5.0,)"
              R"("score":"ok","checked_at":6})");
}

TEST_F(LinkDb, HashedPagesKeepAndDropByStatusFingerprintAndWords) {
    struct Case {
        const char* url;
        std::uint16_t status;
        std::int64_t simhash, words;
        bool in;
    };
    const Case cases[] = {
        {"https://site.test/in", 200, 7, 30, true},      {"https://site.test/299", 299, -1, 500, true},
        {"https://site.test/199", 199, 7, 100, false},   {"https://site.test/300", 300, 7, 100, false},
        {"https://site.test/404", 404, 7, 100, false},   {"https://site.test/nohash", 200, 0, 100, false},
        {"https://site.test/short", 200, 7, 29, false},
    };
    std::vector<CrawlPageInsert> batch;
    for (const auto& c : cases) {
        CrawlPageInsert p;
        p.task_id = task;
        p.url = c.url;
        p.status_code = c.status;
        p.simhash = c.simhash;
        p.word_count = c.words;
        batch.push_back(p);
    }
    ASSERT_EQ(insert_pages_batch(conn(), batch).stored, batch.size());
    auto pages = hashed_pages(conn(), task).value();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].url, "https://site.test/in");  // id order
    EXPECT_EQ(pages[1].simhash, -1);
    EXPECT_EQ(pages[1].word_count, 500);
    auto counts = count_hashed_pages(conn(), task).value();
    EXPECT_EQ(counts.total, 7);
    EXPECT_EQ(counts.hashed, 6);
    auto none = count_hashed_pages(conn(), 999).value();
    EXPECT_EQ(none.total + none.hashed, 0);

    // A row that cannot be read is left out, not an error.
    ASSERT_TRUE(conn().exec("UPDATE crawl_pages SET title = CAST(x'ff' AS TEXT) WHERE url = 'https://site.test/in'"));
    EXPECT_EQ(hashed_pages(conn(), task).value().size(), 1u);
}
