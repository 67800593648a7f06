/*
 * Each query here takes a statement from the connection, binds its parameters and turns the rows
 * into records, and the first step that fails ends the function with that error. Rebuilding a
 * task's backlinks takes two stages: links parsed from the stored pages collect in a temporary
 * table, then replace the task's rows in one short write transaction. Both stages must run on the
 * same connection, because a temporary table is visible only to the connection that made it. The
 * column numbers in the row readers follow the order of each SELECT list, so the two must change
 * together.
 */
#include "database/linkdb_queries.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "net/url.hpp"

namespace tessaloom::database {
namespace {

// A measurement the browser could not take may have been stored as NULL (SQLite keeps no NaN):
// it reads back as not-a-number, written as null, instead of making the whole list unreadable.
Result<double> measurement(const Statement& st, int column) {
    // The type is asked before the value is read: SQLite would give 0.0 for a NULL read as a real,
    // which would pass for a perfect measurement, and the type is undefined once a read has
    // converted the column.
    if (sqlite3_column_type(st.raw(), column) == SQLITE_NULL) return std::nan("");
    return st.real(column);
}

}  // namespace

// The limit goes to SQLite unchanged. A column that cannot be read fails its row, and the strict
// reader then fails the list rather than leaving a gap.
Result<std::vector<Backlink>> list_backlinks(Connection& conn, std::int64_t task_id, std::int64_t limit) {
    auto st = conn.cached(
        "SELECT id, from_domain, to_url, to_domain, anchor, first_seen FROM backlinks WHERE task_id = ?1 "
        "ORDER BY id DESC LIMIT ?2");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(task_id, limit); !r) return fail(r.error());
    return read_rows_strict<Backlink>(*st, [](const Statement& s) -> Result<Backlink> {
        Backlink b;
        if (auto r = all_ok({read_into(s.int64(0), b.id), read_into(s.text(1), b.from_domain), read_into(s.text(2), b.to_url),
                                  read_into(s.text(3), b.to_domain), read_into(s.text(4), b.anchor),
                                  read_into(s.int64(5), b.first_seen)});
            !r)
            return fail(r.error());
        return b;
    });
}

// With three links to a, two to b and one whose target has no readable host, total is 6, domains
// is 3 and top is (a, 3), (b, 2), ("", 1). A task without links gives 0, 0 and an empty list.
Result<BacklinkSummary> backlink_summary(Connection& conn, std::int64_t task_id) {
    BacklinkSummary s;
    auto total = query_int64(conn, "SELECT COUNT(*) FROM backlinks WHERE task_id = ?1", task_id);
    if (!total) return fail(total.error());
    s.total = *total;
    auto domains = query_int64(conn, "SELECT COUNT(DISTINCT to_domain) FROM backlinks WHERE task_id = ?1", task_id);
    if (!domains) return fail(domains.error());
    s.domains = *domains;
    // The cap applies only to this list, so beyond 50 domains its counts add up to less than the
    // total. Domains with equal counts come in no fixed order.
    auto st = conn.cached(
        "SELECT to_domain, COUNT(*) c FROM backlinks WHERE task_id = ?1 GROUP BY to_domain ORDER BY c DESC LIMIT 50");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    using Pair = std::pair<std::string, std::int64_t>;
    auto top = read_rows_strict<Pair>(*st, [](const Statement& row) -> Result<Pair> {
        Pair p;
        if (auto r = all_ok({read_into(row.text(0), p.first), read_into(row.int64(1), p.second)}); !r)
            return fail(r.error());
        return p;
    });
    if (!top) return fail(top.error());
    s.top = std::move(*top);
    return s;
}

// No base URL is given to the parser, so a relative link has no host and is filed under "" with
// the unreadable ones.
std::string url_domain(std::string_view url) {
    auto parsed = net::Url::parse(url);
    return parsed ? std::string(parsed->host()) : std::string();
}

namespace {

// Reads the task's pages in one snapshot and files their links in a temporary table of this
// connection: the parsing, the bulk of the work, takes no write lock on the database.
Result<void> stage_backlinks(Connection& conn, std::int64_t task_id) {
    // Created before the transaction starts and kept for the connection's life, hence IF NOT
    // EXISTS for the next rebuild. It lives in SQLite's separate temp database, so filling it
    // needs no lock on the main one.
    if (auto r = conn.exec("CREATE TEMP TABLE IF NOT EXISTS staged_backlinks "
                           "(from_url TEXT, from_domain TEXT, to_url TEXT, to_domain TEXT)");
        !r)
        return r;
    // A deferred transaction takes no lock until a statement needs one; the SELECT below then
    // takes only a read lock on the main database.
    auto tx = Transaction::begin_deferred(conn);
    if (!tx) return fail(tx.error());
    // Staged rows carry no task id, so rows left from an earlier rebuild would be copied in as
    // this task's links.
    if (auto r = conn.exec("DELETE FROM temp.staged_backlinks"); !r) return r;
    auto pages = conn.prepare("SELECT url, external_links FROM crawl_pages WHERE task_id = ?1");
    if (!pages) return fail(pages.error());
    if (auto r = pages->bind(1, task_id); !r) return r;
    auto insert = conn.cached("INSERT INTO temp.staged_backlinks VALUES (?1,?2,?3,?4)");
    if (!insert) return fail(insert.error());
    for (;;) {
        auto more = pages->step();
        if (!more) return fail(more.error());
        if (!*more) break;
        auto from_url = pages->text(0);
        if (!from_url) return fail(from_url.error());
        auto links_text = pages->text(1);
        if (!links_text) return fail(links_text.error());
        // With exceptions off, malformed text gives a discarded value, which is not an array, so
        // one bad page is passed over and the rebuild goes on.
        auto links = nlohmann::json::parse(*links_text, nullptr, /*allow_exceptions=*/false);
        if (!links.is_array()) continue;  // not JSON, or not a list: nothing to add
        const std::string from_domain = url_domain(*from_url);
        for (const auto& link : links) {
            // Asking a non-string value for a string reference would throw. The list ["x", 5]
            // therefore stages one row, with an empty to_domain since "x" has no host.
            if (!link.is_string()) continue;
            const auto& to_url = link.get_ref<const std::string&>();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes before each bind.
            insert->reset();
            if (auto r = insert->bind_all(*from_url, from_domain, to_url, url_domain(to_url)); !r) return r;
            if (auto r = insert->run(); !r) return r;
        }
    }
    return tx->commit();
}

// Replaces the task's rows with the staged ones in one write transaction: all or nothing, and
// the only part of a rebuild that holds the database's write lock.
Result<void> swap_in_staged(Connection& conn, std::int64_t task_id) {
    // The delete must run before the copy, or it would remove the new rows too. When nothing was
    // staged, the task ends with no backlinks.
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    auto del = conn.cached("DELETE FROM backlinks WHERE task_id = ?1");
    if (!del) return fail(del.error());
    if (auto r = del->bind(1, task_id); !r) return r;
    if (auto r = del->run(); !r) return r;
    // Ordering by rowid inserts the links in the order they were staged. The time is bound once,
    // so all rows of a rebuild share the same first_seen.
    auto copy = conn.cached(
        "INSERT INTO backlinks (task_id, from_url, from_domain, to_url, to_domain, anchor, first_seen) "
        "SELECT ?1, from_url, from_domain, to_url, to_domain, '', ?2 FROM temp.staged_backlinks ORDER BY rowid");
    if (!copy) return fail(copy.error());
    if (auto r = copy->bind_all(task_id, now_unix()); !r) return r;
    if (auto r = copy->run(); !r) return r;
    return tx->commit();
}

}  // namespace

Result<void> rebuild_backlinks(Connection& conn, std::int64_t task_id) {
    auto r = stage_backlinks(conn, task_id);
    // The old rows are touched only after staging has succeeded, so a failed read of the pages
    // leaves them in place.
    if (r) r = swap_in_staged(conn, task_id);
    (void)conn.exec("DELETE FROM temp.staged_backlinks");
    // This is the outcome of staging or swapping; the clean-up's own result does not alter it.
    return r;
}

Result<std::vector<KeywordMetric>> list_keyword_metrics(Connection& conn, std::int64_t limit) {
    auto st = conn.cached(
        "SELECT keyword, volume, difficulty, source, last_updated FROM keyword_metrics ORDER BY volume DESC LIMIT ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, limit); !r) return fail(r.error());
    return read_rows_strict<KeywordMetric>(*st, [](const Statement& s) -> Result<KeywordMetric> {
        KeywordMetric m;
        if (auto r = all_ok({read_into(s.text(0), m.keyword), read_into(s.int64(1), m.volume), read_into(s.int64(2), m.difficulty),
                                  read_into(s.text(3), m.source), read_into(s.int64(4), m.last_updated)});
            !r)
            return fail(r.error());
        return m;
    });
}

// The conflict key is keyword and source together, so one keyword measured by two sources keeps
// two rows. SQLite accepts this statement only while the table has a unique constraint on exactly
// that pair.
Result<void> upsert_keyword_metric(Connection& conn, std::string_view keyword, std::int64_t volume,
                                   std::int64_t difficulty, std::string_view source) {
    auto st = conn.cached(
        "INSERT INTO keyword_metrics (keyword, volume, difficulty, source, last_updated) VALUES (?1,?2,?3,?4,?5) "
        "ON CONFLICT(keyword,source) DO UPDATE SET volume=?2, difficulty=?3, last_updated=?5");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(keyword, volume, difficulty, source, now_unix()); !r) return r;
    return st->run();
}

// SQLite sorts NULL below every number, so in descending order pages without an lcp value come
// last.
Result<std::vector<PagePerf>> list_page_perf(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached(
        "SELECT url, ttfb, fcp, lcp, cls, inp, load, score, checked_at FROM page_perf WHERE task_id = ?1 "
        "ORDER BY lcp DESC");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_rows_strict<PagePerf>(*st, [](const Statement& s) -> Result<PagePerf> {
        PagePerf p;
        if (auto r = all_ok({read_into(s.text(0), p.url), read_into(measurement(s, 1), p.ttfb), read_into(measurement(s, 2), p.fcp),
                                  read_into(measurement(s, 3), p.lcp), read_into(measurement(s, 4), p.cls),
                                  read_into(measurement(s, 5), p.inp), read_into(measurement(s, 6), p.load),
                                  read_into(s.text(7), p.score), read_into(s.int64(8), p.checked_at)});
            !r)
            return fail(r.error());
        return p;
    });
}

// The row is keyed by the url argument; perf.url is not read. SQLite stores a NaN measurement as
// NULL, which list_page_perf turns back into NaN. The error type keeps the failure's kind, so a
// caller can tell a full disk from a read-only file.
DbResult<void> upsert_page_perf(Connection& conn, std::int64_t task_id, std::string_view url, const PagePerf& perf) {
    auto st = conn.cached(
        "INSERT INTO page_perf (task_id, url, ttfb, fcp, lcp, cls, inp, load, score, checked_at) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(task_id,url) DO UPDATE SET "
        "ttfb=?3,fcp=?4,lcp=?5,cls=?6,inp=?7,load=?8,score=?9,checked_at=?10");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(task_id, url, perf.ttfb, perf.fcp, perf.lcp, perf.cls, perf.inp, perf.load, perf.score,
                              perf.checked_at);
        !r)
        return r;
    return st->run();
}

// The limits are inclusive below and exclusive above: status 299 with 30 words is taken, status
// 300 or 29 words is not. A NULL in any of the tested columns also leaves the page out, since the
// comparison is then not true.
Result<std::vector<HashedPage>> hashed_pages(Connection& conn, std::int64_t task_id) {
    // In id order, so duplicate groups list their members (and pick their canonical) the same
    // way every time.
    auto st = conn.cached(
        "SELECT id, url, title, simhash, word_count FROM crawl_pages WHERE task_id = ?1 AND simhash != 0 AND "
        "word_count >= 30 AND status_code >= 200 AND status_code < 300 ORDER BY id");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_rows_lenient<HashedPage>(*st, [](const Statement& s) -> Result<HashedPage> {
        HashedPage p;
        if (auto r = all_ok({read_into(s.int64(0), p.id), read_into(s.text(1), p.url), read_into(s.text(2), p.title),
                                  read_into(s.int64(3), p.simhash), read_into(s.int64(4), p.word_count)});
            !r)
            return fail(r.error());
        return p;
    });
}

// One pass over the task's pages gives both numbers: fingerprints 0, 5 and 9 count as 3 stored and
// 2 hashed.
Result<HashedCounts> count_hashed_pages(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached(
        "SELECT COUNT(*), SUM(CASE WHEN simhash != 0 THEN 1 ELSE 0 END) FROM crawl_pages WHERE task_id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("query returned no rows");
    auto total = st->int64(0);
    if (!total) return fail(total.error());
    // SUM over no rows is NULL, not 0, so a task without pages needs the optional read to come out
    // as 0 and 0.
    auto hashed = st->optional_int64(1);
    if (!hashed) return fail(hashed.error());
    return HashedCounts{*total, hashed->value_or(0)};
}

}  // namespace tessaloom::database
