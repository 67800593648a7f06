/*
 * Reads and writes the rows of wp_posts through cached statements on the caller's connection and
 * hands failures back as results. Saving or removing one post is a single statement that stands
 * alone. The two bulk imports share insert_wp_posts and wrap it in a Transaction, so a list is
 * stored whole or not at all: replace_wp_posts clears the table first and inserts everything,
 * while add_wp_posts keeps the table and has the helper look up site ids before it inserts.
 */
#include "database/posts_queries.hpp"

#include "base/clock.hpp"

namespace tessaloom::database {

Result<std::vector<WpPost>> list_wp_posts(Connection& conn) {
    auto st = conn.cached(
        "SELECT id, wp_id, title, content, category, tags, featured_image, permalink, meta_description FROM wp_posts "
        "ORDER BY id DESC");
    if (!st) return fail(st.error());
    return read_rows_strict<WpPost>(*st, [](const Statement& s) -> Result<WpPost> {
        WpPost p;
        // The indexes are positions in the SELECT list above, counted from 0, so the two must
        // change together.
        auto r = all_ok({read_into(s.int64(0), p.id), read_into(s.int64(1), p.wp_id), read_into(s.text(2), p.title),
                         read_into(s.text(3), p.content), read_into(s.text(4), p.category), read_into(s.text(5), p.tags),
                         read_into(s.text(6), p.featured_image), read_into(s.text(7), p.permalink),
                         read_into(s.text(8), p.meta_description)});
        if (!r) return fail(r.error());
        return p;
    });
}

Result<std::int64_t> save_wp_post(Connection& conn, std::int64_t id, std::string_view title, std::string_view content,
                                  std::string_view category, std::string_view tags, std::string_view featured_image,
                                  std::string_view permalink, std::string_view meta_description) {
    const std::string updated_at = now_unix_string();
    if (id > 0) {
        auto st = conn.cached(
            "UPDATE wp_posts SET title=?1, content=?2, category=?3, tags=?4, featured_image=?5, permalink=?6, "
            "meta_description=?7, updated_at=?8 WHERE id=?9");
        if (!st) return fail(st.error());
        // Values bind by placeholder number, counted from 1: title is ?1 and the id, last here, is
        // the ?9 of the WHERE clause.
        if (auto r = st->bind_all(title, content, category, tags, featured_image, permalink, meta_description,
                                  updated_at, id);
            !r)
            return fail(r.error());
        if (auto r = st->run(); !r) return fail(r.error());
        return id;
    }
    auto st = conn.cached(
        "INSERT INTO wp_posts (wp_id, title, content, category, tags, featured_image, permalink, meta_description, "
        "updated_at) VALUES (-1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!st) return fail(st.error());
    // The literal -1 takes no placeholder, so title is ?1 here too and updated_at is ?8.
    if (auto r = st->bind_all(title, content, category, tags, featured_image, permalink, meta_description, updated_at);
        !r)
        return fail(r.error());
    if (auto r = st->run(); !r) return fail(r.error());
    // Read straight after the insert: the connection remembers just its latest one.
    return conn.last_insert_rowid();
}

Result<void> remove_wp_post(Connection& conn, std::int64_t id) {
    auto st = conn.cached("DELETE FROM wp_posts WHERE id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, id); !r) return r;
    // Also succeeds when no row has this id.
    return st->run();
}

Result<void> delete_all_wp_posts(Connection& conn) { return conn.exec("DELETE FROM wp_posts"); }

namespace {

// Inserts each post unless `skip_known` and its site id is already stored; the caller holds the
// transaction.
Result<std::int64_t> insert_wp_posts(Connection& conn, std::span<const WpPostInput> posts, bool skip_known) {
    auto st = conn.cached(
        "INSERT INTO wp_posts (wp_id, title, content, category, tags, featured_image, permalink, meta_description, "
        "updated_at)\n             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!st) return fail(st.error());
    // Runs on the same connection as the insert, so it sees rows this loop has added but not yet
    // committed. With skip_known and an empty table, the site ids 7, 7, -1, -1 store three posts:
    // the second 7 is found, both -1 go in.
    auto known = conn.cached("SELECT 1 FROM wp_posts WHERE wp_id = ?1 LIMIT 1");
    if (!known) return fail(known.error());
    std::int64_t stored = 0;
    for (const auto& p : posts) {
        if (skip_known && p.wp_id > 0) {
            // A hit leaves the statement standing on its row, and SQLite refuses to bind to it
            // again before a reset.
            known->reset();
            if (auto r = known->bind(1, p.wp_id); !r) return fail(r.error());
            auto found = known->step();
            if (!found) return fail(found.error());
            if (*found) continue;
        }
        // A reset keeps the old parameters; bind_all then overwrites all nine.
        st->reset();
        if (auto r = st->bind_all(p.wp_id, p.title, p.content, p.category, p.tags, p.featured_image, p.permalink,
                                  p.meta_description, now_unix_string());
            !r)
            return fail(r.error());
        if (auto r = st->run(); !r) return fail(r.error());
        ++stored;
    }
    return stored;
}

}  // namespace

Result<std::int64_t> replace_wp_posts(Connection& conn, std::span<const WpPostInput> posts) {
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    // AUTOINCREMENT goes on counting after the delete, so the new rows do not reuse old ids.
    if (auto r = conn.exec("DELETE FROM wp_posts"); !r) return fail(r.error());
    auto stored = insert_wp_posts(conn, posts, false);
    if (!stored) return stored;  // `tx` rolls back: the old posts stay
    if (auto r = tx->commit(); !r) return fail(r.error());
    return stored;
}

Result<std::int64_t> add_wp_posts(Connection& conn, std::span<const WpPostInput> posts) {
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    auto stored = insert_wp_posts(conn, posts, true);
    // Leaving without a commit also takes back the posts added before the failing one.
    if (!stored) return stored;
    if (auto r = tx->commit(); !r) return fail(r.error());
    return stored;
}

}  // namespace tessaloom::database
