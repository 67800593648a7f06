#pragma once
// The local article posts. A post has its local row id (used here) and `wp_id`, its id on a
// WordPress site (-1 for a post made locally; never changed by an update). The caller holds the
// main slot.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "database/records.hpp"
#include "database/sqlite.hpp"

namespace tessaloom::database {

/// One post to store by replace_wp_posts; the table gives it a new local id.
struct WpPostInput {
    std::int64_t wp_id = -1;
    std::string title;
    std::string content;
    std::string category;
    std::string tags;
    std::string featured_image;
    std::string permalink;
    std::string meta_description;
};

/// Every post, highest id first.
Result<std::vector<WpPost>> list_wp_posts(Connection& conn);

/// Updates the post `id` when id > 0 (answering id even when no such row exists) or creates a
/// local post (wp_id -1) when id <= 0, answering its new id.
Result<std::int64_t> save_wp_post(Connection& conn, std::int64_t id, std::string_view title, std::string_view content,
                                  std::string_view category, std::string_view tags, std::string_view featured_image,
                                  std::string_view permalink, std::string_view meta_description);

Result<void> remove_wp_post(Connection& conn, std::int64_t id);
Result<void> delete_all_wp_posts(Connection& conn);

/// Replaces every post with `posts` (new ids in list order) in one transaction: on failure the
/// old posts stay. Answers the number stored.
Result<std::int64_t> replace_wp_posts(Connection& conn, std::span<const WpPostInput> posts);

/// Adds `posts` beside the stored ones in one transaction, leaving out a post whose site id
/// (> 0) is already stored, so that importing the same dump twice adds nothing. Answers the
/// number added.
Result<std::int64_t> add_wp_posts(Connection& conn, std::span<const WpPostInput> posts);

}  // namespace tessaloom::database
