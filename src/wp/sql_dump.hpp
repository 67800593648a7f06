#pragma once
// Reading the posts out of a WordPress database dump as mysqldump and phpMyAdmin write it: the
// INSERT statements on a table whose name ends in "posts", with or without a column list (the
// column order then comes from the dump's CREATE TABLE), read statement by statement by a small
// scanner (no SQL engine) that skips comments and whatever else does not fit.
#include <cstddef>
#include <string_view>
#include <vector>

#include "database/posts_queries.hpp"

namespace tessaloom::wp {

struct SqlDump {
    /// The articles (post type "post" or "page", no revisions, attachments or auto-drafts) that
    /// carry a title or content, in dump order.
    std::vector<database::WpPostInput> posts;
    /// False when the text ends inside a statement, a string or a comment: a cut-off file, whose
    /// posts must not replace anything.
    bool complete = true;
    /// False when the tool that wrote the dump marks a finished dump and this one lacks the mark:
    /// mysqldump and mariadb-dump end with "-- Dump completed", phpMyAdmin commits the transaction
    /// it opened. A file cut between two statements is caught only so.
    bool finished = true;
};

/// `ID`, `post_title`, `post_content`, `post_name` and `post_excerpt` by column name, with
/// MySQL's string escapes decoded, and `guid` as the featured image when it is an image address.
SqlDump parse_wp_sql_dump(std::string_view text);

/// Whether `keyword` (ASCII letters) stands at `position`, ignoring ASCII case.
bool match_keyword_ci(std::string_view text, std::size_t position, std::string_view keyword);

}  // namespace tessaloom::wp
