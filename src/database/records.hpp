#pragma once
// Row records: one stored row as the queries return it and as it reaches the interface. Each
// record's JSON keys follow its field order; lists that a table keeps as JSON text stay text.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "base/json.hpp"
#include "models/page_fields.hpp"

namespace tessaloom::database {

/// One crawl task with the live number of its stored pages.
struct CrawlTask {
    std::int64_t id = 0;
    std::string base_url;
    std::string created_at;  // decimal Unix seconds
    std::int64_t page_count = 0;
    /// Whether the task's last crawl ran to its end (nothing left to fetch); false while a crawl
    /// runs and after one that stopped short; none for a task an older version stored.
    std::optional<bool> finished;
};

/// One stored page (the table's simhash and word_count are not part of it).
struct CrawlPageRow {
    std::int64_t id = 0;
    std::int64_t task_id = 0;
    std::string url;
    std::int32_t status_code = 0;
    std::string title;
    std::string keywords;
    std::string meta_description;
    std::string external_links = "[]";  // JSON array of URLs, as text
    std::string internal_links = "[]";  // JSON array of URLs, as text
    std::string js_files = "[]";        // JSON array, as text
    std::string css_files = "[]";       // JSON array, as text
    std::string parent_url;
    std::string seo_audit = "[]";  // the audit as stored: findings (older rows: SeoCheck texts), JSON text
    std::string h1;
    std::string h2;
    std::string h3;
    std::string content_type;
    std::int64_t page_size = 0;
    std::string created_at;
    std::string error;  // why a failed page failed; "" for a fetched page
};

/// The stored page's fields: its JSON keys in this order, and in storage its columns, read in this
/// order by every query that reads whole rows.
inline constexpr std::tuple kPageRowFields{
    PageField{"id", PageFieldKind::row_id, &CrawlPageRow::id},
    PageField{"task_id", PageFieldKind::number, &CrawlPageRow::task_id},
    PageField{"url", PageFieldKind::address, &CrawlPageRow::url},
    PageField{"status_code", PageFieldKind::number, &CrawlPageRow::status_code},
    PageField{"title", PageFieldKind::text, &CrawlPageRow::title},
    PageField{"keywords", PageFieldKind::text, &CrawlPageRow::keywords},
    PageField{"meta_description", PageFieldKind::text, &CrawlPageRow::meta_description},
    PageField{"external_links", PageFieldKind::addresses, &CrawlPageRow::external_links},
    PageField{"internal_links", PageFieldKind::addresses, &CrawlPageRow::internal_links},
    PageField{"js_files", PageFieldKind::addresses, &CrawlPageRow::js_files},
    PageField{"css_files", PageFieldKind::addresses, &CrawlPageRow::css_files},
    PageField{"parent_url", PageFieldKind::address, &CrawlPageRow::parent_url},
    PageField{"seo_audit", PageFieldKind::audit, &CrawlPageRow::seo_audit},
    PageField{"h1", PageFieldKind::text, &CrawlPageRow::h1},
    PageField{"h2", PageFieldKind::text, &CrawlPageRow::h2},
    PageField{"h3", PageFieldKind::text, &CrawlPageRow::h3},
    PageField{"content_type", PageFieldKind::text, &CrawlPageRow::content_type},
    PageField{"page_size", PageFieldKind::number, &CrawlPageRow::page_size},
    PageField{"created_at", PageFieldKind::stamp, &CrawlPageRow::created_at},
    PageField{"error", PageFieldKind::text, &CrawlPageRow::error},
};
inline constexpr std::size_t kPageRowFieldCount = std::tuple_size_v<decltype(kPageRowFields)>;
/// The positions of kPageRowFields in ascending byte order of their names.
inline constexpr auto kPageRowSortedOrder = sorted_field_order(kPageRowFields);

// Storage keeps every field of the crawl record (the word count beside the row).
static_assert(fields_found_with_same_kind(kCrawlResultFields, kPageRowFields, "word_count"));
// The window shows a page from the crawl's live event and from storage alike: the fields they
// share travel in the same order; the row's own come first (id, task_id) and last (created_at,
// error).
static_assert(same_order_where_shared(kPageRowFields, kCrawlResultFields) &&
              field_index(kPageRowFields, "id") == 0 && field_index(kPageRowFields, "task_id") == 1 &&
              field_index(kPageRowFields, "created_at") == kPageRowFieldCount - 2 &&
              field_index(kPageRowFields, "error") == kPageRowFieldCount - 1);

/// One tracked keyword with the positions of its latest and previous rank snapshot.
struct TrackedKeyword {
    std::int64_t id = 0;
    std::string keyword;
    std::string engine;
    std::string target_domain;
    std::string frequency;
    std::int64_t next_run_at = 0;
    bool active = true;
    std::string created_at;
    std::int64_t latest_position = -2;  // -2: no snapshot
    std::string latest_url;
    std::int64_t latest_checked_at = 0;
    std::int64_t prev_position = -2;
    /// Checks in a row that stored nothing (a robot check, a refused request …); 0 after a
    /// stored snapshot. The scheduler waits the longer the more there were.
    std::int64_t failures = 0;
    std::string last_error_kind;  // "" none, "blocked", "status", "network", "other"
    std::string last_error;       // the detail: a status code, the client's reason, a message
    std::int64_t last_error_at = 0;
};

/// One rank check of a tracked keyword.
struct RankSnapshot {
    std::int64_t id = 0;
    std::int64_t checked_at = 0;
    std::int64_t position = -1;
    std::string ranking_url;
    std::string title;
    std::string source;
    std::string serp_top10;  // JSON array, as text
};

/// One local article.
struct WpPost {
    std::int64_t id = 0;
    std::int64_t wp_id = -1;
    std::string title;
    std::string content;
    std::string category;
    std::string tags;
    std::string featured_image;
    std::string permalink;
    std::string meta_description;
};

/// One page's Core Web Vitals measurement (also answered by the measurement commands unstored).
struct PagePerf {
    std::string url;
    double ttfb = 0;
    double fcp = 0;
    double lcp = 0;
    double cls = 0;
    double inp = 0;
    double load = 0;
    std::string score;
    std::int64_t checked_at = 0;
    /// The page never settled: the figures are those at the measurement's bound. Written only
    /// when true; not stored.
    bool cut_short = false;
};

/// One external link of a crawl task in the link database.
struct Backlink {
    std::int64_t id = 0;
    std::string from_domain;
    std::string to_url;
    std::string to_domain;
    std::string anchor;
    std::int64_t first_seen = 0;
};

/// One keyword's volume and difficulty from one source.
struct KeywordMetric {
    std::string keyword;
    std::int64_t volume = 0;
    std::int64_t difficulty = 0;
    std::string source;
    std::int64_t last_updated = 0;
};

void to_json(json& j, const CrawlTask& r);
void to_json(json& j, const CrawlPageRow& r);
void to_json(json& j, const TrackedKeyword& r);
void to_json(json& j, const RankSnapshot& r);
void to_json(json& j, const WpPost& r);
void to_json(json& j, const PagePerf& r);
void to_json(json& j, const Backlink& r);
void to_json(json& j, const KeywordMetric& r);

/// The object form of a page row used by the paged page list: the same keys, in ascending byte
/// order (content_type first, url last).
json crawl_page_row_to_json(const CrawlPageRow& r);

}  // namespace tessaloom::database
