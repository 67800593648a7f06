/*
 * Exercises the SQLite layer on real files in temporary directories, from opening a database to
 * telling its failures apart. DbState opens and sets up its file on first use, then lends out a
 * main connection for writing and a second one for reading, each through a slot that holds it
 * until the slot is destroyed. A thread that needs both must take the read slot first. The later
 * tests cover the statement cache, strict column reads, rollback, the copying back of the
 * write-ahead log and the kinds of failure.
 */
#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "database/schema.hpp"
#include "db_fixture.hpp"

using namespace qv_test;

namespace {

// The tables that set-up must create. A new table is only checked by the first test once it is
// listed here.
const char* kTables[] = {"crawl_tasks", "crawl_pages",     "tracked_keywords", "rank_snapshots",
                         "wp_posts",    "page_perf",       "backlinks",        "keyword_metrics"};

std::int64_t count_of(Connection& c, const std::string& sql) { return scalar(c, sql); }

}  // namespace

TEST(DbState, FirstOpenCreatesTheFileInWalModeWithEveryTable) {
    TempDir dir;
    fs::create_directories(dir / "data");
    DbState db((dir / "data" / "crawler.db").string());
    EXPECT_FALSE(fs::exists(dir / "data" / "crawler.db"));  // nothing happens before first use

    auto slot = db.conn();
    ASSERT_TRUE(slot);
    EXPECT_TRUE(fs::exists(dir / "data" / "crawler.db"));
    // The journal mode is text, so it is read through a statement rather than as a number.
    auto st = slot->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(st && st->step().value_or(false));
    EXPECT_EQ(st->text(0).value_or(""), "wal");
    // 2 is SQLite's incremental mode. It has to be chosen before the first table is created, or
    // the file needs a full VACUUM to change it.
    EXPECT_EQ(count_of(*slot, "PRAGMA auto_vacuum"), 2);
    // SQLite keeps this setting per connection, not in the file, so set-up must turn it on at each
    // open.
    EXPECT_EQ(count_of(*slot, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count_of(*slot, "PRAGMA synchronous"), 1);  // NORMAL
    for (const char* t : kTables)
        EXPECT_EQ(count_of(*slot, std::string("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='") + t + "'"),
                  1)
            << t;
    for (const char* i : {"idx_pages_task", "idx_pages_task_url", "idx_snap_kw", "idx_backlinks_task"})
        EXPECT_EQ(count_of(*slot, std::string("SELECT count(*) FROM sqlite_master WHERE type='index' AND name='") + i + "'"),
                  1)
            << i;
    // Adding a column to crawl_pages means changing this count as well.
    EXPECT_EQ(count_of(*slot, "SELECT count(*) FROM pragma_table_info('crawl_pages')"), 22);
}

TEST(DbState, FailedOpenIsLoggedEveryTimeAndRetried) {
    TempDir dir;
    // SQLite creates a missing file but not a missing directory, so opening fails until the
    // directory exists.
    DbState db((dir / "missing" / "crawler.db").string());
    LogCapture log;
    EXPECT_FALSE(db.conn());
    EXPECT_FALSE(db.conn());
    EXPECT_FALSE(db.read_conn());
    const std::string text = log.text();
    std::size_t opens = 0;
    // Moving `pos` on by one after a match keeps find() from returning the same match again.
    for (std::size_t pos = 0; (pos = text.find("无法打开数据库 " + db.db_path() + ": ", pos)) != std::string::npos; ++pos)
        ++opens;
    EXPECT_EQ(opens, 3u) << text;  // read_conn() tries the main connection first
    EXPECT_NE(text.find("ERROR"), std::string::npos);
    EXPECT_NE(text.find("tessaloom::database"), std::string::npos);
    EXPECT_NE(text.find("无法打开只读数据库 " + db.db_path() + ": unable to open database file"), std::string::npos)
        << text;

    // The same DbState object now succeeds, so an earlier failure is not remembered.
    fs::create_directories(dir / "missing");
    EXPECT_TRUE(db.conn());
    EXPECT_TRUE(db.read_conn());
}

TEST(DbState, FailedSetUpClosesTheConnectionAndIsRetried) {
    TempDir dir;
    const fs::path file = dir / "crawler.db";
    // A view where the set-up expects a table it must index makes the schema step fail.
    run_sql(file, "CREATE VIEW backlinks AS SELECT 1 AS task_id;");
    DbState db(file.string());
    {
        LogCapture log;
        EXPECT_FALSE(db.conn());
        EXPECT_NE(log.text().find("初始化数据库失败: "), std::string::npos) << log.text();
    }
    run_sql(file, "DROP VIEW backlinks;");
    auto slot = db.conn();
    ASSERT_TRUE(slot);
    // Both tables exist, so the retry ran the set-up again instead of going on from a
    // half-prepared connection.
    EXPECT_EQ(count_of(*slot, "SELECT count(*) FROM sqlite_master WHERE name IN ('wp_posts', 'backlinks')"), 2);
}

TEST(DbState, ReadConnectionSeesCommittedRowsWithoutForeignKeys) {
    TempDir dir;
    fs::create_directories(dir / "data");
    DbState db((dir / "data" / "crawler.db").string());
    {
        auto read = db.read_conn();
        ASSERT_TRUE(read);
        EXPECT_EQ(count_of(*read, "PRAGMA foreign_keys"), 0);
    }
    // The slot is a temporary and is released at the end of this statement. Holding it while
    // calling read_conn() below would take the two locks in the wrong order.
    ASSERT_TRUE(db.conn()->exec("INSERT INTO crawl_tasks (base_url, created_at) VALUES ('u', '1')"));
    auto read = db.read_conn();
    EXPECT_EQ(count_of(*read, "SELECT count(*) FROM crawl_tasks"), 1);
}

TEST(DbState, TwoThreadsOpeningAtOnceOpenOnce) {
    TempDir dir;
    fs::create_directories(dir / "data");
    DbState db((dir / "data" / "crawler.db").string());
    LogCapture log;  // no failure may be logged
    // Lets both threads go together, so that their first opens really overlap.
    std::barrier start(2);
    sqlite3* seen[2] = {};
    auto open = [&](int i) {
        start.arrive_and_wait();
        auto slot = i == 0 ? db.conn() : db.read_conn();
        // The right-hand side is evaluated first, so the read slot is still held while the main
        // connection is being taken.
        if (i == 1) slot = db.conn();  // read first, then main: the documented lock order
        seen[i] = slot ? slot->raw() : nullptr;
    };
    std::thread a(open, 0), b(open, 1);
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    // The same handle in both threads means the main connection was opened once and shared.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(log.text(), "");
}

TEST(DbState, LockOrderNeverDeadlocksUnderLoad) {
    TempDir dir;
    fs::create_directories(dir / "data");
    DbState db((dir / "data" / "crawler.db").string());
    std::atomic<int> queries{0};
    auto worker = [&](unsigned seed) {
        // Fixed seeds give each thread the same choices on every run; only the interleaving
        // differs.
        std::mt19937 rng(seed);
        for (int i = 0; i < 300; ++i) {
            switch (rng() % 3) {
                case 0: {  // a write on the main connection
                    auto c = db.conn();
                    if (c && c->exec("INSERT INTO crawl_tasks (base_url, created_at) VALUES ('u', '1')")) ++queries;
                    break;
                }
                case 1: {  // a read on the read connection
                    auto r = db.read_conn();
                    if (r && count_of(*r, "SELECT count(*) FROM crawl_tasks") >= 0) ++queries;
                    break;
                }
                // The slots are released in reverse order, main first and then read.
                default: {  // both, in the allowed order
                    auto r = db.read_conn();
                    auto c = db.conn();
                    if (r && c) ++queries;
                }
            }
        }
    };
    // The threads run behind a future so that the test can give up after 60 seconds; joining them
    // here directly would hang along with them.
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 8; ++t) threads.emplace_back(worker, t);
        for (auto& t : threads) t.join();
    });
    if (all.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock";
        // A normal exit from the test would block in the future's destructor, which waits for the
        // stuck threads. Ending the process at once avoids that.
        std::_Exit(1);
    }
    // A failed operation is not counted, so this checks that all 2,400 succeeded and not only that
    // the threads ended.
    EXPECT_EQ(queries.load(), 8 * 300);
}

TEST(SqliteWrapper, CachedStatementsAndStrictColumns) {
    auto conn = Connection::open(":memory:");
    ASSERT_TRUE(conn);
    // The columns have no declared type, so SQLite stores each value with the type it is written
    // in. Row 2 holds NULL, an integer and a blob; row 3 holds 2^32 and a text where a number is
    // read later.
    ASSERT_TRUE(conn->exec("CREATE TABLE t (i, r, s); INSERT INTO t VALUES (1, 2.5, 'x'), (NULL, 3, x'ff'),"
                           " (4294967296, 'a', 'ok');"));
    const char* sql = "SELECT i, r, s FROM t WHERE rowid = ?1";
    {
        auto outer = conn->cached(sql);
        auto inner = conn->cached(sql);  // nested use of the same text gets its own statement
        ASSERT_TRUE(outer && inner);
        EXPECT_NE(outer->raw(), inner->raw());
        ASSERT_TRUE(outer->bind(1, 1) && outer->step().value_or(false));
        EXPECT_EQ(outer->int64(0).value_or(0), 1);
        EXPECT_EQ(outer->real(1).value_or(0), 2.5);
        EXPECT_EQ(outer->text(2).value_or(""), "x");
    }
    auto again = conn->cached(sql);  // back from the cache: reset, no stale binding
    // An unbound parameter is NULL, and `rowid = NULL` matches no row. A binding left over from
    // before would have found row 1. The fallback of true makes an error fail here too.
    EXPECT_FALSE(again->step().value_or(true));
    again->reset();
    ASSERT_TRUE(again->bind(1, 2) && again->step().value_or(false));
    EXPECT_EQ(again->int64(0).error(), "invalid value in column 0 (i): expected INTEGER, found NULL");
    // The fallback holds a value, so an error would fail this check just as a wrongly read value
    // would.
    EXPECT_FALSE(again->optional_int64(0).value_or(std::optional<std::int64_t>{1}).has_value());
    EXPECT_EQ(again->real(1).value_or(0), 3.0);  // an INTEGER is taken as a float
    EXPECT_FALSE(again->text(2));                 // a BLOB is not text
    again = conn->cached("SELECT s FROM t WHERE rowid = 2");
    // The cast changes the type but not the byte, so the column passes as text and is refused only
    // when its UTF-8 is checked.
    ASSERT_TRUE(conn->exec("UPDATE t SET s = CAST(x'ff' AS TEXT) WHERE rowid = 2"));
    ASSERT_TRUE(again->step().value_or(false));
    EXPECT_NE(again->text(0).error().find("not valid UTF-8"), std::string::npos);

    auto big = conn->prepare("SELECT i, r FROM t WHERE rowid = 3");
    ASSERT_TRUE(big->step().value_or(false));
    EXPECT_EQ(big->int64(0).value_or(0), 4294967296);
    // 4294967296 is 2^32, one more than 32 bits can hold even unsigned; it is refused rather than
    // cut down to 0.
    EXPECT_FALSE(big->int32(0));
    EXPECT_FALSE(big->real(1));

    EXPECT_EQ(conn->exec("SELECT * FROM nowhere").error(), "no such table: nowhere");
    {
        auto tx = Transaction::begin(*conn);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(conn->exec("DELETE FROM t"));
    }  // dropped without commit: rolled back
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM t"), 3);
}

TEST(DbState, WriteAheadLogIsCopiedBackInTheBackground) {
    TempDir dir;
    fs::create_directories(dir / "data");
    const fs::path file = dir / "data" / "crawler.db";
    DbState db(file.string());
    // The first conn() creates the file and its tables, so this is the size of a set-up database
    // without the filler.
    const auto size_before = [&] {
        auto c = db.conn();
        return fs::file_size(file);
    }();
    {
        // The inner scope gives the main connection back before the wait, so the copying has to
        // happen without it.
        auto c = db.conn();
        ASSERT_TRUE(c->exec("CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 200) INSERT INTO filler SELECT randomblob(4000) FROM n;"));
    }
    db.wait_for_checkpoints();
    // The 200 pages written to the log have reached the database file, and no one held the main
    // connection to put them there.
    EXPECT_GT(fs::file_size(file), size_before + 200 * 4000);
    auto c = db.conn();
    EXPECT_EQ(scalar(*c, "SELECT count(*) FROM filler"), 200);
}

TEST(DbState, WriteAheadLogStaysBoundedUnderAWriterThatNeverPauses) {
    TempDir dir;
    fs::create_directories(dir / "data");
    const fs::path file = dir / "data" / "crawler.db";
    DbState db(file.string());
    // Held for the whole test, so the connection is never free between two transactions.
    auto c = db.conn();
    ASSERT_TRUE(c->exec("CREATE TABLE filler (x)"));
    for (int i = 0; i < 50; ++i)  // 50 transactions of about 100 pages each, back to back
        ASSERT_TRUE(c->exec("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                            "INSERT INTO filler SELECT randomblob(4000) FROM n; COMMIT;"));
    // 5,000 pages went through the log; it never held much more than its limit of 2,048.
    EXPECT_LT(fs::file_size(file.string() + "-wal"), 2400u * 4120u);
    EXPECT_EQ(scalar(*c, "SELECT count(*) FROM filler"), 5000);
}

// Callers tell the failures they must handle apart by kind, from SQLite's codes: a full disk (the
// page limit stands in for it), a file opened read-only, another writer holding the lock, a file
// that is not a database, a file that cannot be opened. The text stays SQLite's own.
TEST(SqliteWrapper, FailuresCarryTheKindOfTheirResultCode) {
    TempDir dir;
    const fs::path file = dir / "crawler.db";
    run_sql(file, "PRAGMA journal_mode=WAL; CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a');");
    fs::create_directories(dir / "damaged");
    {
        std::ofstream out(dir / "damaged" / "crawler.db", std::ios::binary);
        out << std::string(8192, 'x');  // another program wrote over the whole file
    }
    // Stays open through all the cases, but takes the write lock only within the busy one.
    auto writer = Connection::open(file.string());
    ASSERT_TRUE(writer);

    // Each case runs one failing operation and names the kind and the exact text it must answer.
    struct Case {
        const char* what;
        std::function<DbResult<void>()> run;
        FailureKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"full",
         [&] {
             auto c = Connection::open(file.string());
             (void)c->exec("PRAGMA max_page_count = 1");
             return c->exec("INSERT INTO t VALUES (zeroblob(100000))");
         },
         FailureKind::full, "database or disk is full"},
        {"read-only",
         [&] {
             auto c = Connection::open(file.string(), SQLITE_OPEN_READONLY);
             return c->exec("INSERT INTO t VALUES ('b')");
         },
         FailureKind::read_only, "attempt to write a readonly database"},
        {"busy",
         [&] {
             (void)writer->exec("BEGIN IMMEDIATE");
             auto c = Connection::open(file.string());
             // With no timeout SQLite answers at once instead of waiting for the lock that
             // `writer` holds.
             sqlite3_busy_timeout(c->raw(), 0);
             // The result is kept before the rollback, which frees the lock for the cases that
             // follow.
             auto r = c->exec("INSERT INTO t VALUES ('c')");
             (void)writer->exec("ROLLBACK");
             return r;
         },
         FailureKind::busy, "database is locked"},
        {"damaged",
         [&] {
             // Opening succeeds even here, because SQLite reads the file header only when a
             // statement first needs it. The failure therefore comes from exec().
             auto c = Connection::open((dir / "damaged" / "crawler.db").string());
             return c->exec("SELECT COUNT(*) FROM sqlite_master");
         },
         FailureKind::corrupt, "file is not a database"},
        {"cannot open",
         [&]() -> DbResult<void> {
             auto c = Connection::open((dir / "missing" / "crawler.db").string());
             // This time the open itself fails, so its error is passed on as the result, kind and
             // text together.
             if (!c) return fail(c.error());
             return {};
         },
         FailureKind::io, "unable to open database file"},
    };
    for (const auto& c : cases) {
        auto r = c.run();
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind, c.kind) << c.what;
        EXPECT_EQ(r.error(), c.text) << c.what;
    }
}
