#pragma once
// The local article posts of the publishing view: listed, saved (created or overwritten), deleted
// one by one or all at once. Each command holds the main connection for its one query.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "database/db_state.hpp"
#include "database/records.hpp"

namespace tessaloom::commands {

/// `get_wp_posts`: every local post, highest id first.
Result<std::vector<database::WpPost>> get_wp_posts(std::shared_ptr<database::DbState> db, std::optional<std::string> locale);

/// `update_wp_post`: overwrites the post `post_id` when it is > 0 (answering it even when no such
/// post exists) or creates a new one, answering its id. An absent optional text stores "".
Result<std::int64_t> update_wp_post(std::shared_ptr<database::DbState> db, std::int64_t post_id, std::string title,
                                    std::string content, std::optional<std::string> excerpt,
                                    std::optional<std::string> slug, std::optional<std::string> category,
                                    std::optional<std::string> tags, std::optional<std::string> featured_image, std::optional<std::string> locale);

/// `delete_wp_post`: a post that does not exist is no error.
Result<void> delete_wp_post(std::shared_ptr<database::DbState> db, std::int64_t post_id, std::optional<std::string> locale);

/// `clear_wp_posts`.
Result<void> clear_wp_posts(std::shared_ptr<database::DbState> db, std::optional<std::string> locale);

}  // namespace tessaloom::commands
