#include "database/schema.hpp"

#include <cstdint>
#include <string_view>

#include "base/log.hpp"

namespace tessaloom::database {
namespace {

constexpr std::string_view kLogTarget = "tessaloom::database";

constexpr std::string_view kConnectionPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000; PRAGMA wal_autocheckpoint=50;";

constexpr std::string_view kBaseTables = R"sql(
CREATE TABLE IF NOT EXISTS crawl_tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    base_url TEXT NOT NULL,
    created_at TEXT NOT NULL,
    page_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS crawl_pages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id INTEGER NOT NULL,
    url TEXT NOT NULL,
    status_code INTEGER NOT NULL DEFAULT 0,
    title TEXT NOT NULL DEFAULT '',
    keywords TEXT NOT NULL DEFAULT '',
    meta_description TEXT NOT NULL DEFAULT '',
    external_links TEXT NOT NULL DEFAULT '[]',
    seo_audit TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL DEFAULT '',
    FOREIGN KEY (task_id) REFERENCES crawl_tasks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_pages_task ON crawl_pages(task_id);
)sql";

// Columns added to the crawl tables over time, in the order every file has them.
constexpr std::string_view kPageMigrations[] = {
    "ALTER TABLE crawl_pages ADD COLUMN h1 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE crawl_pages ADD COLUMN h2 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE crawl_pages ADD COLUMN h3 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE crawl_pages ADD COLUMN content_type TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE crawl_pages ADD COLUMN page_size INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE crawl_pages ADD COLUMN js_files TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE crawl_pages ADD COLUMN css_files TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE crawl_pages ADD COLUMN internal_links TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE crawl_pages ADD COLUMN parent_url TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE crawl_pages ADD COLUMN simhash INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE crawl_pages ADD COLUMN word_count INTEGER NOT NULL DEFAULT 0",
    // NULL for the tasks of files written before it: nobody knows how their crawls ended.
    "ALTER TABLE crawl_tasks ADD COLUMN finished INTEGER",
    "ALTER TABLE crawl_pages ADD COLUMN error TEXT NOT NULL DEFAULT ''",
};

constexpr std::string_view kRankTables = R"sql(
CREATE TABLE IF NOT EXISTS tracked_keywords (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    keyword TEXT NOT NULL,
    engine TEXT NOT NULL DEFAULT 'google',
    target_domain TEXT NOT NULL,
    frequency TEXT NOT NULL DEFAULT 'daily',
    next_run_at INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    UNIQUE(keyword, engine, target_domain)
);
CREATE TABLE IF NOT EXISTS rank_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    keyword_id INTEGER NOT NULL REFERENCES tracked_keywords(id) ON DELETE CASCADE,
    checked_at INTEGER NOT NULL,
    position INTEGER NOT NULL DEFAULT -1,
    ranking_url TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'auto',
    serp_top10 TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS idx_snap_kw ON rank_snapshots(keyword_id, checked_at);
)sql";

// What the last failed check of a keyword met, and how many checks in a row have failed: the
// scheduler waits longer after each, and the tracker shows the failure on the keyword's row.
constexpr std::string_view kTrackingMigrations[] = {
    "ALTER TABLE tracked_keywords ADD COLUMN failures INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE tracked_keywords ADD COLUMN last_error_kind TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE tracked_keywords ADD COLUMN last_error TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE tracked_keywords ADD COLUMN last_error_at INTEGER NOT NULL DEFAULT 0",
};

constexpr std::string_view kPageUrlIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_pages_task_url ON crawl_pages(task_id, url)";

constexpr std::string_view kWpPostsTable = R"sql(
CREATE TABLE IF NOT EXISTS wp_posts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    wp_id INTEGER NOT NULL DEFAULT -1,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '',
    featured_image TEXT NOT NULL DEFAULT '',
    permalink TEXT NOT NULL DEFAULT '',
    meta_description TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
)
)sql";

constexpr std::string_view kExtraTables[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS page_perf (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id INTEGER NOT NULL,
    url TEXT NOT NULL,
    ttfb REAL,
    fcp REAL,
    lcp REAL,
    cls REAL,
    inp REAL,
    load REAL,
    score TEXT,
    checked_at INTEGER NOT NULL,
    UNIQUE(task_id, url)
)
)sql",
    R"sql(
CREATE TABLE IF NOT EXISTS backlinks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id INTEGER NOT NULL,
    from_url TEXT NOT NULL,
    from_domain TEXT NOT NULL,
    to_url TEXT NOT NULL,
    to_domain TEXT NOT NULL,
    anchor TEXT NOT NULL DEFAULT '',
    first_seen INTEGER NOT NULL
)
)sql",
    "CREATE INDEX IF NOT EXISTS idx_backlinks_task ON backlinks(task_id)",
    R"sql(
CREATE TABLE IF NOT EXISTS keyword_metrics (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    keyword TEXT NOT NULL,
    volume INTEGER NOT NULL DEFAULT 0,
    difficulty INTEGER NOT NULL DEFAULT 0,
    source TEXT NOT NULL DEFAULT '',
    last_updated INTEGER NOT NULL,
    UNIQUE(keyword, source)
)
)sql",
};

// A migration that finds its column already there is the normal case on an up-to-date file.
bool is_duplicate_column(const std::string& error) { return error.starts_with("duplicate column name"); }

DbResult<std::int64_t> auto_vacuum_mode(Connection& conn) {
    auto st = conn.prepare("PRAGMA auto_vacuum");
    if (!st) return fail(st.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("PRAGMA auto_vacuum returned no rows");
    return st->int64(0);
}

DbResult<void> ensure_incremental_vacuum(Connection& conn) {
    auto mode = auto_vacuum_mode(conn);
    if (!mode) return fail(mode.error());
    if (*mode == 2) return ok();
    // The mode of an existing file only takes effect once VACUUM has rebuilt it.
    if (auto r = conn.exec("PRAGMA auto_vacuum=INCREMENTAL"); !r) return r;
    return conn.exec("VACUUM");
}

}  // namespace

DbResult<void> create_wp_posts_table(Connection& conn) { return conn.exec(kWpPostsTable); }

DbResult<void> create_extra_tables(Connection& conn) {
    for (auto sql : kExtraTables)
        if (auto r = conn.exec(sql); !r) return r;
    return ok();
}

DbResult<void> init_database(Connection& conn) {
    if (auto r = conn.exec(kConnectionPragmas); !r) return r;
    if (auto r = ensure_incremental_vacuum(conn); !r) return r;
    if (auto r = conn.exec(kBaseTables); !r) return r;
    for (auto sql : kPageMigrations) {
        auto r = conn.exec(sql);
        // Any other failure would leave pages without columns the queries read: fail the set-up
        // so it is retried, instead of carrying on with a half-migrated table.
        if (!r && !is_duplicate_column(r.error())) return r;
    }
    if (auto r = conn.exec(kRankTables); !r) return r;
    for (auto sql : kTrackingMigrations)
        if (auto r = conn.exec(sql); !r && !is_duplicate_column(r.error())) return r;
    if (auto r = conn.exec(kPageUrlIndex); !r)
        // Old files may hold one URL twice in a task; keep going without the index, but say so.
        log::warn(kLogTarget, "无法创建唯一索引 idx_pages_task_url: {}", r.error());
    if (auto r = create_wp_posts_table(conn); !r) return r;
    return create_extra_tables(conn);
}

}  // namespace tessaloom::database
