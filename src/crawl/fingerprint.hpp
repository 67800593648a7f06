#pragma once
// A stored page's fingerprint. Workers compute it in parallel before the hand-off, so the
// writer's queue carries records instead of whole pages.
#include "database/crawl_queries.hpp"
#include "seo/simhash.hpp"

namespace tessaloom::crawl {

/// Sets `simhash` (0 below 30 tokens) and, when the fingerprint counted any token, `word_count`
/// to the token count; then drops the record's HTML.
void apply_fingerprint(database::CrawlPageInsert& record, const seo::Fingerprint& fingerprint);

/// The same from the record's own HTML, parsed here.
void apply_fingerprint(database::CrawlPageInsert& record);

}  // namespace tessaloom::crawl
