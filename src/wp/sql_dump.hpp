#pragma once
// Reading the posts out of a WordPress database dump: the INSERT statements on a table whose name
// ends in "posts", with their column list, read by a small scanner (no SQL engine) that never
// fails: whatever does not fit is skipped.
#include <cstddef>
#include <string_view>
#include <vector>

#include "database/posts_queries.hpp"

namespace tessaloom::wp {

/// The rows of the dump's posts statements that carry a title or content, in dump order: `ID`,
/// `post_title`, `post_content`, `post_name` and `post_excerpt` by column name, and `guid` as the
/// featured image when it is an image address.
std::vector<database::WpPostInput> parse_wp_sql_dump(std::string_view text);

/// Whether `keyword` (ASCII letters) stands at `position`, ignoring ASCII case.
bool match_keyword_ci(std::string_view text, std::size_t position, std::string_view keyword);

}  // namespace tessaloom::wp
