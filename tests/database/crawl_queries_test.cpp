#include "database/crawl_queries.hpp"

#include "base/clock.hpp"
#include "db_fixture.hpp"

using namespace qv_test;

namespace {

CrawlPageInsert page(std::int64_t task, std::string url, std::uint16_t status = 200, std::string title = "T") {
    CrawlPageInsert p;
    p.task_id = task;
    p.url = std::move(url);
    p.status_code = status;
    p.title = std::move(title);
    return p;
}

struct CrawlQueries : DbFixture {
    std::int64_t task = 0;
    void SetUp() override {
        DbFixture::SetUp();
        task = insert_task(conn(), "https://site.test/").value_or(0);
        ASSERT_GT(task, 0);
    }
    std::vector<std::string> urls(std::int64_t t) {
        std::vector<std::string> out;
        auto rows = task_pages(conn(), t);
        for (auto& r : rows.value()) out.push_back(r.url);
        return out;
    }
};

}  // namespace

TEST_F(CrawlQueries, TasksAndHistory) {
    set_clock_for_tests([] { return std::int64_t{1700000000}; });
    const std::int64_t slash = insert_task(conn(), "https://a.test/").value();
    const std::int64_t bare = insert_task(conn(), "https://a.test").value();
    const std::int64_t two = insert_task(conn(), "https://b.test//").value();
    set_clock_for_tests({});
    EXPECT_TRUE(task_exists(conn(), bare).value());
    EXPECT_FALSE(task_exists(conn(), 9999).value());
    ASSERT_TRUE(delete_task(conn(), bare));
    EXPECT_FALSE(task_exists(conn(), bare).value());

    auto history = list_crawl_history(conn()).value();
    ASSERT_EQ(history.size(), 3u);  // the fixture's task, slash, two
    EXPECT_EQ(history[0].id, two);
    EXPECT_EQ(history[1].id, slash);
    EXPECT_EQ(history[1].created_at, "1700000000");
}

TEST_F(CrawlQueries, BatchInsertStoresUpdatesAndKeepsOnlyBadRecordsOut) {
    EXPECT_EQ(insert_pages_batch(conn(), {}).stored, 0u);
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM crawl_pages"), 0);

    std::vector<CrawlPageInsert> batch{page(task, "https://site.test/"), page(task, "https://site.test/a")};
    batch[1].simhash = -5;
    batch[1].word_count = 42;
    batch[1].html = "<p>never stored</p>";
    auto report = insert_pages_batch(conn(), batch);
    EXPECT_EQ(report.stored, 2u);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(scalar(conn(), "SELECT simhash FROM crawl_pages WHERE url = 'https://site.test/a'"), -5);
    EXPECT_EQ(scalar(conn(), "SELECT word_count FROM crawl_pages WHERE url = 'https://site.test/a'"), 42);
    const std::int64_t id_a = scalar(conn(), "SELECT id FROM crawl_pages WHERE url = 'https://site.test/a'");

    // A re-crawl of the same URL (and a duplicate within the batch) updates the stored row in place.
    const std::int64_t gone = insert_task(conn(), "https://gone.test/").value();
    ASSERT_TRUE(delete_task(conn(), gone));
    std::vector<CrawlPageInsert> second{page(task, "https://site.test/a", 404, "Moved"),
                                        page(gone, "https://gone.test/x"),  // its task was deleted
                                        page(task, "https://site.test/b"),
                                        page(task, "https://site.test/b", 200, "B again")};
    report = insert_pages_batch(conn(), second);
    EXPECT_EQ(report.stored, 3u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].url, "https://gone.test/x");
    EXPECT_EQ(report.failed[0].error, "FOREIGN KEY constraint failed");
    EXPECT_EQ(batch_failure_lines(report),
              std::vector<std::string>{"ERROR: insert_pages_batch 失败，1 条页面未落盘: FOREIGN KEY constraint failed"});

    EXPECT_EQ(urls(task), (std::vector<std::string>{"https://site.test/", "https://site.test/a", "https://site.test/b"}));
    auto rows = task_pages(conn(), task).value();
    EXPECT_EQ(rows[1].id, id_a);
    EXPECT_EQ(rows[1].status_code, 404);
    EXPECT_EQ(rows[1].title, "Moved");
    EXPECT_EQ(rows[2].title, "B again");
    EXPECT_EQ(rows[0].external_links, "[]");

    // Ill-formed bytes from a scraped page are stored as U+FFFD, so the task stays readable.
    auto bad = page(task, "https://site.test/bad", 200, "caf\xE9 menu");
    ASSERT_EQ(insert_pages_batch(conn(), std::span(&bad, 1)).stored, 1u);
    EXPECT_EQ(task_pages(conn(), task).value().back().title, "caf\uFFFD menu");

    BatchInsertReport many;
    const Failure io(FailureKind::io, "disk I/O error");
    many.failed = {{"u1", io}, {"u2", io}, {"u3", Failure(FailureKind::other, "other")}};
    EXPECT_EQ(batch_failure_lines(many),
              (std::vector<std::string>{"ERROR: insert_pages_batch 失败，2 条页面未落盘: disk I/O error",
                                        "ERROR: insert_pages_batch 失败，1 条页面未落盘: other"}));
}

TEST_F(CrawlQueries, MakePageInsertWritesListsAsJsonText) {
    CrawlResult r;
    r.url = "https://site.test/p";
    r.status_code = 200;
    r.external_links = {"https://x.test/\"q\""};
    r.seo_audit = {AuditFinding{1, 3, {}, {}}, AuditFinding{4, 2, {"1", "3"}, {"a \"b\".png"}}};
    r.word_count = 77;
    r.page_size = 1234;
    auto p = make_page_insert(task, r, "<html></html>");
    EXPECT_EQ(p.external_links, R"(["https://x.test/\"q\""])");
    EXPECT_EQ(p.internal_links, "[]");
    EXPECT_EQ(p.seo_audit, R"([[1,3],[4,2,[1,3],["a \"b\".png"]]])");
    EXPECT_EQ(p.simhash, 0);
    EXPECT_EQ(p.word_count, 77);
    EXPECT_EQ(p.html, "<html></html>");
    ASSERT_EQ(insert_pages_batch(conn(), std::span(&p, 1)).stored, 1u);
    EXPECT_EQ(task_pages(conn(), task).value().at(0).seo_audit, p.seo_audit);
}

// A crawl started at an address with a user name and password keeps them for its own requests;
// what is stored carries neither, in the task nor in any page, link or parent address.
TEST_F(CrawlQueries, AddressesAreStoredWithoutUserNameAndPassword) {
    const std::int64_t t = insert_task(conn(), "http://admin:s3cret@site.test/start").value();
    CrawlResult r;
    r.url = "http://admin:s3cret@site.test/p?q=a@b#top";
    r.parent_url = "http://admin:s3cret@site.test/start";
    r.status_code = 200;
    r.internal_links = {"http://admin:s3cret@site.test/a", "http://admin:s3cret@site.test/b?mail=x@y.test"};
    r.external_links = {"https://other.test/@handle", "mailto:me@site.test"};
    r.css_files = {"http://admin@site.test/s.css"};
    auto p = make_page_insert(t, r, "");
    ASSERT_EQ(insert_pages_batch(conn(), std::span(&p, 1)).stored, 1u);

    auto st = conn().prepare("SELECT base_url FROM crawl_tasks WHERE id = ?1");
    ASSERT_TRUE(st && st->bind(1, t) && st->step().value_or(false));
    EXPECT_EQ(st->text(0).value_or(""), "http://site.test/start");
    const auto row = task_pages(conn(), t).value().at(0);
    EXPECT_EQ(row.url, "http://site.test/p?q=a@b#top");
    EXPECT_EQ(row.parent_url, "http://site.test/start");
    EXPECT_EQ(row.internal_links, R"(["http://site.test/a","http://site.test/b?mail=x@y.test"])");
    EXPECT_EQ(row.external_links, R"(["https://other.test/@handle","mailto:me@site.test"])");
    EXPECT_EQ(row.css_files, R"(["http://site.test/s.css"])");
    EXPECT_EQ(r.url, "http://admin:s3cret@site.test/p?q=a@b#top") << "the crawl's own record keeps them";
}

TEST_F(CrawlQueries, SlicesCountsAndSummary) {
    std::vector<CrawlPageInsert> batch;
    for (int i = 0; i < 5; ++i) batch.push_back(page(task, "https://site.test/" + std::to_string(i), 200));
    batch[3].status_code = 0;
    batch[4].status_code = 301;
    ASSERT_EQ(insert_pages_batch(conn(), batch).stored, 5u);

    struct Case {
        std::int64_t offset, limit;
        std::size_t rows;
    };
    for (auto c : {Case{0, 2, 2}, Case{3, 10, 2}, Case{5, 10, 0}, Case{99, 1, 0}, Case{1, -1, 4}, Case{0, 0, 0}})
        EXPECT_EQ(task_pages_slice(conn(), task, c.offset, c.limit).value().size(), c.rows)
            << c.offset << "/" << c.limit;
    EXPECT_EQ(task_pages_slice(conn(), task, 1, 1).value().at(0).url, "https://site.test/1");
    EXPECT_EQ(count_task_pages(conn(), task).value(), 5);

    auto s = task_summary(conn(), task).value();
    EXPECT_EQ(s.total, 5);
    EXPECT_EQ(s.success, 3);
    EXPECT_EQ(s.fail, 2);
    auto none = task_summary(conn(), 9999).value();
    EXPECT_EQ(none.total + none.success + none.fail, 0);

    // The stored count is only refreshed on request; the history always counts live.
    EXPECT_EQ(scalar(conn(), "SELECT page_count FROM crawl_tasks WHERE id = " + std::to_string(task)), 0);
    EXPECT_EQ(list_crawl_history(conn()).value().at(0).page_count, 5);
    ASSERT_TRUE(refresh_task_page_count(conn(), task));
    EXPECT_EQ(scalar(conn(), "SELECT page_count FROM crawl_tasks WHERE id = " + std::to_string(task)), 5);
    EXPECT_TRUE(refresh_task_page_count(conn(), 9999));
}

TEST_F(CrawlQueries, ExternalLinkCountAndUrlsReadLeniently) {
    std::vector<CrawlPageInsert> batch;
    for (const char* links : {"[]", "not json", R"({"a":1})", R"(["x", 1])", R"([null] trailing)", " [\"y\"] "}) {
        batch.push_back(page(task, std::string("https://site.test/") + links));
        batch.back().external_links = links;
    }
    ASSERT_EQ(insert_pages_batch(conn(), batch).stored, batch.size());
    EXPECT_EQ(count_task_external_links(conn(), task).value(), 3);
    EXPECT_EQ(count_task_external_links(conn(), 9999).value(), 0);

    // A URL that is not valid text is skipped by the visited list, and fails the strict reads.
    ASSERT_TRUE(conn().exec("UPDATE crawl_pages SET url = CAST(x'ff' AS TEXT) WHERE id = (SELECT min(id) FROM crawl_pages)"));
    EXPECT_EQ(task_page_urls(conn(), task).value().size(), batch.size() - 1);
    EXPECT_FALSE(task_pages(conn(), task));
    ASSERT_TRUE(conn().exec("UPDATE crawl_pages SET external_links = x'5b5d'"));
    EXPECT_FALSE(count_task_external_links(conn(), task));
}

TEST_F(CrawlQueries, DeletesCascadeToPagesOnly) {
    const std::int64_t other = insert_task(conn(), "https://other.test/").value();
    ASSERT_EQ(insert_pages_batch(conn(), std::vector{page(task, "https://site.test/"), page(other, "https://other.test/")})
                  .stored,
              2u);
    ASSERT_TRUE(conn().exec("INSERT INTO backlinks (task_id, from_url, from_domain, to_url, to_domain, first_seen) "
                            "VALUES (" + std::to_string(task) + ", 'f', 'f', 't', 't', 1);"
                            "INSERT INTO page_perf (task_id, url, checked_at) VALUES (" + std::to_string(task) + ", 'u', 1);"));
    EXPECT_TRUE(delete_task(conn(), 9999));
    ASSERT_TRUE(delete_task(conn(), task));
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM crawl_pages"), 1);
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM crawl_tasks"), 1);
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM backlinks"), 1);
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM page_perf"), 1);

    ASSERT_TRUE(delete_all_history(conn()));
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM crawl_pages") + scalar(conn(), "SELECT count(*) FROM crawl_tasks"), 0);
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM backlinks"), 1);
    // Ids are never reused.
    EXPECT_GT(insert_task(conn(), "https://new.test/").value(), other);
}

TEST_F(CrawlQueries, DeleteAllHistoryIsAllOrNothing) {
    ASSERT_EQ(insert_pages_batch(conn(), std::vector{page(task, "https://site.test/")}).stored, 1u);
    // A task that cannot go makes the whole clear fail, and the pages stay with it.
    ASSERT_TRUE(conn().exec("CREATE TRIGGER keep BEFORE DELETE ON crawl_tasks BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    auto r = delete_all_history(conn());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "kept");
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM crawl_pages"), 1);
    EXPECT_TRUE(sqlite3_get_autocommit(conn().raw()));
}
