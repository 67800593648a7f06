#pragma once
// The database's tables, indexes and additive migrations. Every statement is idempotent, so the
// schema has no version number: a set-up of an up-to-date file changes nothing in it.
#include "base/result.hpp"
#include "database/sqlite.hpp"

namespace tessaloom::database {

/// Creates whatever is missing and brings an older file up to date. Runs on every freshly opened
/// main connection before anyone else uses it; an error means the connection must not be used.
DbResult<void> init_database(Connection& conn);

/// The local posts table (also called by the SQL-dump import before it replaces the posts).
DbResult<void> create_wp_posts_table(Connection& conn);

/// page_perf, backlinks with its index, keyword_metrics; the first failure ends it.
DbResult<void> create_extra_tables(Connection& conn);

}  // namespace tessaloom::database
