#include "database/schema.hpp"

#include "database/crawl_queries.hpp"

#include "db_fixture.hpp"

using namespace qv_test;

namespace {

// crawl_pages as the first versions of the program wrote it: ten columns, no unique index.
const std::string kOldSchema = R"sql(
CREATE TABLE crawl_tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, base_url TEXT NOT NULL, created_at TEXT NOT NULL,
                          page_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE crawl_pages (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, url TEXT NOT NULL,
    status_code INTEGER NOT NULL DEFAULT 0, title TEXT NOT NULL DEFAULT '', keywords TEXT NOT NULL DEFAULT '',
    meta_description TEXT NOT NULL DEFAULT '', external_links TEXT NOT NULL DEFAULT '[]',
    seo_audit TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL DEFAULT '',
    FOREIGN KEY (task_id) REFERENCES crawl_tasks(id) ON DELETE CASCADE);
INSERT INTO crawl_tasks (base_url, created_at) VALUES ('https://old.test', '100');
INSERT INTO crawl_pages (task_id, url, status_code, title, created_at) VALUES (1, 'https://old.test/a', 200, 'A', '100');
)sql";

std::int64_t schema_version(const fs::path& file) {
    auto conn = Connection::open(file.string());
    return conn ? scalar(*conn, "PRAGMA schema_version") : -1;
}

bool has_index(Connection& c, const std::string& name) {
    return scalar(c, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='" + name + "'") == 1;
}

}  // namespace

TEST(Schema, OldPageTableIsMigratedAndReadsTheDefaults) {
    TempDir dir;
    const fs::path file = dir / "crawler.db";
    run_sql(file, kOldSchema);
    DbState db(file.string());
    auto conn = db.conn();
    ASSERT_TRUE(conn);
    auto st = conn->prepare(
        "SELECT h1, h2, h3, content_type, page_size, js_files, css_files, internal_links, parent_url, simhash, "
        "word_count, title, error FROM crawl_pages");
    ASSERT_TRUE(st && st->step().value_or(false));
    for (int c : {0, 1, 2, 3, 8}) EXPECT_EQ(st->text(c).value_or("?"), "") << c;
    for (int c : {5, 6, 7}) EXPECT_EQ(st->text(c).value_or("?"), "[]") << c;
    for (int c : {4, 9, 10}) EXPECT_EQ(st->int64(c).value_or(-1), 0) << c;
    EXPECT_EQ(st->text(11).value_or(""), "A");
    EXPECT_EQ(st->text(12).value_or("?"), "");
    // The added columns stand in their fixed order after the first ten.
    auto cols = conn->prepare("SELECT name FROM pragma_table_info('crawl_pages') ORDER BY cid");
    std::string names;
    while (cols->step().value_or(false)) names += cols->text(0).value_or("?") + " ";
    EXPECT_EQ(names,
              "id task_id url status_code title keywords meta_description external_links seo_audit created_at h1 h2 h3 "
              "content_type page_size js_files css_files internal_links parent_url simhash word_count error ");
    EXPECT_EQ(scalar(*conn, "PRAGMA auto_vacuum"), 2);  // the old file was converted
    // The old task gains a crawl state that says nobody knows how its crawl ended.
    auto tasks = list_crawl_history(*conn);
    ASSERT_TRUE(tasks && tasks->size() == 1u);
    EXPECT_EQ(tasks->at(0).finished, std::nullopt);
    ASSERT_TRUE(set_task_finished(*conn, 1, true));
    EXPECT_EQ(list_crawl_history(*conn)->at(0).finished, true);
}

TEST(Schema, UpToDateFileIsLeftAloneAndFullVacuumIsConvertedOnce) {
    TempDir dir;
    const fs::path file = dir / "crawler.db";
    run_sql(file, "PRAGMA auto_vacuum=FULL; CREATE TABLE crawl_tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "base_url TEXT NOT NULL, created_at TEXT NOT NULL, page_count INTEGER NOT NULL DEFAULT 0);"
                  "INSERT INTO crawl_tasks (base_url, created_at) VALUES ('u', '1');");
    {
        DbState db(file.string());
        auto conn = db.conn();
        ASSERT_TRUE(conn);
        EXPECT_EQ(scalar(*conn, "PRAGMA auto_vacuum"), 2);
        EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM crawl_tasks"), 1);
    }
    const std::int64_t version = schema_version(file);
    // Every further set-up changes nothing: no table, column or index made and no VACUUM (each
    // of which would raise the schema version).
    for (int i = 0; i < 2; ++i) {
        DbState db(file.string());
        ASSERT_TRUE(db.conn());
    }
    EXPECT_EQ(schema_version(file), version);
}

TEST(Schema, DuplicatePageUrlsKeepTheUniqueIndexAwayWithAWarning) {
    TempDir dir;
    const fs::path file = dir / "crawler.db";
    run_sql(file, kOldSchema + "INSERT INTO crawl_pages (task_id, url) VALUES (1, 'https://old.test/a');");
    LogCapture log;
    DbState db(file.string());
    auto conn = db.conn();
    ASSERT_TRUE(conn);
    EXPECT_FALSE(has_index(*conn, "idx_pages_task_url"));
    EXPECT_TRUE(has_index(*conn, "idx_pages_task"));
    EXPECT_NE(log.text().find("WARN"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("idx_pages_task_url"), std::string::npos);
    // Without the index the page writer still stores pages (as new rows).
    CrawlPageInsert p;
    p.task_id = 1;
    p.url = "https://old.test/a";
    EXPECT_EQ(insert_pages_batch(*conn, std::span(&p, 1)).stored, 1u);
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM crawl_pages"), 3);
}

TEST(Schema, AMigrationThatCannotWriteFailsTheSetUp) {
    // The old file is current in every respect but its page columns, and the connection cannot
    // write: the first migration fails for a reason other than an existing column.
    TempDir dir;
    const fs::path file = dir / "crawler.db";
    run_sql(file, "PRAGMA auto_vacuum=INCREMENTAL;" + kOldSchema);
    auto ro = Connection::open(file.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(ro);
    auto r = init_database(*ro);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "attempt to write a readonly database");
}

TEST(Schema, CreateFunctionsAreIdempotent) {
    auto conn = Connection::open(":memory:");
    ASSERT_TRUE(conn);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(create_wp_posts_table(*conn));
        EXPECT_TRUE(create_extra_tables(*conn));
    }
    EXPECT_TRUE(has_index(*conn, "idx_backlinks_task"));
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 4);
}
