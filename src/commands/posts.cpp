/*
 * Runs the four post commands as thin gates in front of the database queries. A command first
 * takes the connection and fails with a localized text when there is none; the three that change
 * data then ask write_refusal before touching a row. Listing skips that second check, so posts
 * stay readable while writes are refused. The connection is a local, held until the query has
 * returned.
 */
#include "commands/posts.hpp"

#include "database/posts_queries.hpp"

namespace tessaloom::commands {

Result<std::vector<database::WpPost>> get_wp_posts(std::shared_ptr<database::DbState> db, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    return database::list_wp_posts(*conn);
}

Result<std::int64_t> update_wp_post(std::shared_ptr<database::DbState> db, std::int64_t post_id, std::string title,
                                    std::string content, std::optional<std::string> excerpt,
                                    std::optional<std::string> slug, std::optional<std::string> category,
                                    std::optional<std::string> tags, std::optional<std::string> featured_image, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    // The query takes these texts in another order than this command does: category, tags, image,
    // slug, excerpt. All of them are strings, so the compiler would not notice two being swapped.
    return database::save_wp_post(*conn, post_id, title, content, category.value_or(""), tags.value_or(""),
                                  featured_image.value_or(""), slug.value_or(""), excerpt.value_or(""));
}

Result<void> delete_wp_post(std::shared_ptr<database::DbState> db, std::int64_t post_id, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    return database::remove_wp_post(*conn, post_id);
}

Result<void> clear_wp_posts(std::shared_ptr<database::DbState> db, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    return database::delete_all_wp_posts(*conn);
}

}  // namespace tessaloom::commands
