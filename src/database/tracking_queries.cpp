/*
 * Keeps the tracked keywords, their rank snapshots and the time of each keyword's next check. A
 * keyword starts with next_run_at 0; due_keyword_ids picks the ids whose time has come, and the
 * outcome of a check goes to insert_rank_snapshot or record_rank_check_failure, which both write
 * next_run_at and the failure columns. Statements come from the connection's cache, so inner
 * blocks drop one handle before the next statement starts. Lists leave out rows that do not
 * convert, while single-row reads return the error.
 */
#include "database/tracking_queries.hpp"

#include <algorithm>
#include <limits>

#include "base/clock.hpp"

namespace tessaloom::database {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 604800;

}  // namespace

Result<std::int64_t> insert_tracked_keyword(Connection& conn, std::string_view keyword, std::string_view engine,
                                            std::string_view target_domain, std::string_view frequency) {
    {
        // The enclosing block drops this handle, which resets the cached insert before the lookup
        // below begins.
        auto st = conn.cached(
            "INSERT OR IGNORE INTO tracked_keywords (keyword, engine, target_domain, frequency, next_run_at, active, "
            "created_at) VALUES (?1, ?2, ?3, ?4, 0, 1, ?5)");
        if (!st) return fail(st.error());
        if (auto r = st->bind_all(keyword, engine, target_domain, frequency, now_unix_string()); !r)
            return fail(r.error());
        if (auto r = st->run(); !r) return fail(r.error());
    }
    // The id is looked up because last_insert_rowid is not changed by an ignored insert. Frequency
    // is not part of the match, so a second call with another frequency finds the same row.
    auto st = conn.cached("SELECT id FROM tracked_keywords WHERE keyword = ?1 AND engine = ?2 AND target_domain = ?3");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(keyword, engine, target_domain); !r) return fail(r.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    // OR IGNORE also passes over rows that break a NOT NULL or CHECK constraint, so a successful
    // insert does not prove that a row is there.
    if (!*row) return fail("query returned no rows");
    return st->int64(0);
}

Result<std::vector<TrackedKeyword>> list_tracked_keywords(Connection& conn) {
    // Each subquery picks one snapshot id: the newest by checked_at, the higher id winning a tie,
    // then the one after it through OFFSET 1. With checks at 100, 200 and 300, s1 is the one at
    // 300 and s2 the one at 200. COALESCE replaces the NULLs of keywords without snapshots,
    // because the strict column reads reject NULL and the lenient list would then drop the
    // keyword.
    auto st = conn.cached(
        "SELECT k.id, k.keyword, k.engine, k.target_domain, k.frequency, k.next_run_at, k.active, k.created_at, "
        "COALESCE(s1.position, -2), COALESCE(s1.ranking_url, ''), COALESCE(s1.checked_at, 0), "
        "COALESCE(s2.position, -2), k.failures, k.last_error_kind, k.last_error, k.last_error_at "
        "FROM tracked_keywords k "
        "LEFT JOIN rank_snapshots s1 ON s1.id = ( SELECT id FROM rank_snapshots WHERE keyword_id = k.id "
        "ORDER BY checked_at DESC, id DESC LIMIT 1) "
        "LEFT JOIN rank_snapshots s2 ON s2.id = ( SELECT id FROM rank_snapshots WHERE keyword_id = k.id "
        "ORDER BY checked_at DESC, id DESC LIMIT 1 OFFSET 1) ORDER BY k.id DESC");
    if (!st) return fail(st.error());
    return read_rows_lenient<TrackedKeyword>(*st, [](const Statement& s) -> Result<TrackedKeyword> {
        TrackedKeyword k;
        std::int64_t active = 0;
        auto r = all_ok({read_into(s.int64(0), k.id), read_into(s.text(1), k.keyword), read_into(s.text(2), k.engine),
                         read_into(s.text(3), k.target_domain), read_into(s.text(4), k.frequency),
                         read_into(s.int64(5), k.next_run_at), read_into(s.int64(6), active),
                         read_into(s.text(7), k.created_at), read_into(s.int64(8), k.latest_position),
                         read_into(s.text(9), k.latest_url), read_into(s.int64(10), k.latest_checked_at),
                         read_into(s.int64(11), k.prev_position), read_into(s.int64(12), k.failures),
                         read_into(s.text(13), k.last_error_kind), read_into(s.text(14), k.last_error),
                         read_into(s.int64(15), k.last_error_at)});
        if (!r) return fail(r.error());
        k.active = active != 0;
        return k;
    });
}

Result<std::optional<TrackedKeywordRef>> tracked_keyword_by_id(Connection& conn, std::int64_t id) {
    auto st = conn.cached("SELECT keyword, engine, target_domain FROM tracked_keywords WHERE id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, id); !r) return fail(r.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    // An unknown id gives an empty optional, not an error.
    if (!*row) return std::optional<TrackedKeywordRef>{};
    TrackedKeywordRef ref;
    auto r = all_ok({read_into(st->text(0), ref.keyword), read_into(st->text(1), ref.engine),
                     read_into(st->text(2), ref.target_domain)});
    if (!r) return fail(r.error());
    return std::optional<TrackedKeywordRef>{std::move(ref)};
}

// next_run_at stays as it is, so a keyword switched back on after its time has passed is due at
// once unless it is manual. An id that matches no row still succeeds.
Result<void> set_tracked_keyword_active(Connection& conn, std::int64_t id, bool active) {
    auto st = conn.cached("UPDATE tracked_keywords SET active = ?2 WHERE id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(id, active); !r) return r;
    return st->run();
}

Result<void> delete_tracked_keyword(Connection& conn, std::int64_t id) {
    // Any early return below drops tx without a commit, which rolls back both deletes.
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    // Snapshots go first, so no snapshot refers to a keyword already gone. Both texts take the
    // keyword's id as ?1.
    for (const char* sql : {"DELETE FROM rank_snapshots WHERE keyword_id = ?1", "DELETE FROM tracked_keywords WHERE id = ?1"}) {
        auto st = conn.cached(sql);
        if (!st) return fail(st.error());
        if (auto r = st->bind(1, id); !r) return r;
        if (auto r = st->run(); !r) return r;
    }
    return tx->commit();
}

Result<std::vector<std::int64_t>> due_keyword_ids(Connection& conn) {
    // The test on frequency is needed besides the time, since a new manual keyword also starts at
    // next_run_at 0 and would otherwise be due.
    auto st = conn.cached(
        "SELECT id FROM tracked_keywords WHERE active = 1 AND frequency != 'manual' AND next_run_at <= ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, now_unix()); !r) return fail(r.error());
    return read_rows_lenient<std::int64_t>(*st, [](const Statement& s) { return s.int64(0); });
}

Result<void> insert_rank_snapshot(Connection& conn, std::int64_t keyword_id, std::int64_t checked_at,
                                  std::int64_t position, std::string_view ranking_url, std::string_view title,
                                  std::string_view source, std::string_view serp_top10) {
    {
        auto st = conn.cached(
            "INSERT INTO rank_snapshots (keyword_id, checked_at, position, ranking_url, title, source, serp_top10) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        if (!st) return fail(st.error());
        if (auto r = st->bind_all(keyword_id, checked_at, position, ranking_url, title, source, serp_top10); !r) return r;
        if (auto r = st->run(); !r) return r;
    }
    // The next time is computed here, saturating, so a far-future check time cannot overflow
    // into a value that no longer reads as an integer.
    auto st = conn.cached(
        "UPDATE tracked_keywords SET next_run_at = CASE frequency WHEN 'daily' THEN ?2 WHEN 'weekly' THEN ?3 "
        "ELSE ?4 END, failures = 0, last_error_kind = '', last_error = '', last_error_at = 0 WHERE id = ?1");
    if (!st) return fail(st.error());
    // Both candidate times are bound and the CASE picks by the stored frequency: a check at
    // 1000000 gives 1086400 for daily and 1604800 for weekly.
    if (auto r = st->bind_all(keyword_id, saturating_add(checked_at, kDay), saturating_add(checked_at, kWeek), kNeverDue);
        !r)
        return r;
    return st->run();
}

std::int64_t rank_check_backoff(std::int64_t failures) {
    std::int64_t wait = kRankCheckRetry;
    // Doubling stops once the wait reaches the cap, so even a huge count can neither overflow nor
    // loop for long. A count of 1 or less gives 600, 2 gives 1200 and 8 gives 76800; 9 reaches
    // 153600 and is cut to 86400.
    for (std::int64_t i = 1; i < failures && wait < kRankCheckBackoffCap; ++i) wait *= 2;
    return std::min(wait, kRankCheckBackoffCap);
}

Result<void> record_rank_check_failure(Connection& conn, std::int64_t keyword_id, std::int64_t failed_at,
                                       std::string_view kind, std::string_view detail) {
    std::int64_t failures = 0;
    {
        auto st = conn.cached("SELECT failures FROM tracked_keywords WHERE id = ?1");
        if (!st) return fail(st.error());
        if (auto r = st->bind(1, keyword_id); !r) return r;
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) return ok();  // deleted meanwhile
        auto n = st->int64(0);
        if (!n) return fail(n.error());
        failures = std::max<std::int64_t>(*n, 0) + 1;
    }
    // A keyword checked only by hand keeps its "never due"; the others wait before their retry.
    auto st = conn.cached(
        "UPDATE tracked_keywords SET failures = ?2, last_error_kind = ?3, last_error = ?4, last_error_at = ?5, "
        "next_run_at = CASE frequency WHEN 'manual' THEN next_run_at ELSE ?6 END WHERE id = ?1");
    if (!st) return fail(st.error());
    // A third failure at 1000000 waits 2400 seconds, so the retry is due from 1002400. A manual
    // keyword still gets its count and error written.
    if (auto r = st->bind_all(keyword_id, failures, kind, detail, failed_at,
                              saturating_add(failed_at, rank_check_backoff(failures)));
        !r)
        return r;
    return st->run();
}

Result<std::vector<RankSnapshot>> rank_history_since(Connection& conn, std::int64_t keyword_id, std::int64_t days) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t span_days = std::max<std::int64_t>(days, 1);
    // The limit is tested by division before multiplying, so a huge day count becomes the largest
    // span instead of overflowing; 7 days give 604800 seconds. The saturating subtraction then
    // keeps the start time in range as well.
    const std::int64_t span = span_days > max / kDay ? max : span_days * kDay;
    const std::int64_t since = saturating_sub(now_unix(), span);
    auto st = conn.cached(
        "SELECT id, checked_at, position, ranking_url, title, source, serp_top10 FROM rank_snapshots "
        "WHERE keyword_id = ?1 AND checked_at >= ?2 ORDER BY checked_at ASC");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(keyword_id, since); !r) return fail(r.error());
    return read_rows_lenient<RankSnapshot>(*st, [](const Statement& s) -> Result<RankSnapshot> {
        RankSnapshot snap;
        auto r = all_ok({read_into(s.int64(0), snap.id), read_into(s.int64(1), snap.checked_at),
                         read_into(s.int64(2), snap.position), read_into(s.text(3), snap.ranking_url),
                         read_into(s.text(4), snap.title), read_into(s.text(5), snap.source),
                         read_into(s.text(6), snap.serp_top10)});
        if (!r) return fail(r.error());
        return snap;
    });
}

}  // namespace tessaloom::database
