#pragma once
// Queries over crawl_tasks and crawl_pages. Every function takes a connection whose slot the
// caller holds (DbState::conn(), or read_conn() for count_task_external_links) and returns the
// database's own failure (its kind and text).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "database/records.hpp"
#include "database/sqlite.hpp"
#include "models/records.hpp"

namespace tessaloom::database {

/// One page as the crawl hands it to storage: the CrawlResult's fields in their stored form (lists
/// and audit findings as compact JSON text, addresses without user name and password), plus the
/// fingerprint and the stored word count. `id` and `created_at` are the database's to set.
struct CrawlPageInsert : CrawlPageRow {
    std::int64_t simhash = 0;  // the fingerprint's 64 bits as a signed integer; 0 for none
    std::int64_t word_count = 0;
    std::string html;  // feeds the fingerprint; never stored
};

/// The record the crawl worker sends: `page`'s fields in their stored form, simhash 0 and the
/// parser's word count. The worker fills `simhash` (and `word_count` when the fingerprint counted
/// tokens) from `html` before the hand-off.
CrawlPageInsert make_page_insert(std::int64_t task_id, const CrawlResult& page, std::string html);

struct TaskSummary {
    std::int64_t total = 0;
    std::int64_t success = 0;  // status 200..299
    std::int64_t fail = 0;     // everything else
};

/// What became of a batch: every record is either stored or listed in `failed`.
struct BatchInsertReport {
    struct Lost {
        std::string url;
        database::Failure error;
    };
    std::size_t stored = 0;
    std::vector<Lost> failed;
};

DbResult<std::int64_t> insert_task(Connection& conn, std::string_view base_url);
DbResult<bool> task_exists(Connection& conn, std::int64_t task_id);

/// The URLs already stored for a task (rows that cannot be read are skipped).
DbResult<std::vector<std::string>> task_page_urls(Connection& conn, std::int64_t task_id);

/// The pages of a task stored without an answer (status 0: the site, its robots.txt or the
/// connection failed), each with the page it was found on. A row that cannot be read fails the
/// whole call.
DbResult<std::vector<std::pair<std::string, std::string>>> failed_task_pages(Connection& conn, std::int64_t task_id);

/// Calls `row` with each stored page of a task in storage order: its URL and, when `links` is
/// true, its internal links as the stored JSON text ("" otherwise). Rows are read one at a time,
/// so a large task is never held in memory; a row that cannot be read ends the call with its
/// failure (a continued crawl must not take part of what is stored for all of it).
using StoredPageFn = std::function<void(const std::string& url, const std::string& internal_links)>;
DbResult<void> for_each_task_page(Connection& conn, std::int64_t task_id, bool links, const StoredPageFn& row);

/// Stores a batch of pages for the crawl's page writer; hold the main slot across the call.
///
/// - One IMMEDIATE transaction per call with one cached statement, so a batch of 100 commits once.
/// - A page whose (task, URL) is already stored updates that row in place (same id): a re-crawl
///   into an existing task shows what it saw this time.
/// - When the transaction fails as a whole, it is rolled back and each record is retried on its
///   own, so only the records that fail by themselves (for example those naming a deleted task)
///   are lost. They are listed in the report; print them with `batch_failure_lines`.
/// - An empty batch touches nothing.
BatchInsertReport insert_pages_batch(Connection& conn, std::span<const CrawlPageInsert> pages);

/// The page writer's standard-error lines for a report's failures, one per distinct error:
/// "ERROR: insert_pages_batch 失败，<n> 条页面未落盘: <error>".
std::vector<std::string> batch_failure_lines(const BatchInsertReport& report);

/// Records whether the task's crawl ran to its end: false when a crawl of it starts, true when
/// one ends with nothing left to fetch.
DbResult<void> set_task_finished(Connection& conn, std::int64_t task_id, bool finished);

/// Writes the live page count into the task and truncates the write-ahead log.
DbResult<void> refresh_task_page_count(Connection& conn, std::int64_t task_id);

/// The task's pages in the order they were stored.
DbResult<std::vector<CrawlPageRow>> task_pages(Connection& conn, std::int64_t task_id);
/// A slice in id order; limit 0 gives nothing, a negative limit every row from `offset` on. With
/// `url`, the slice is taken from the task's pages stored under that exact address.
DbResult<std::vector<CrawlPageRow>> task_pages_slice(Connection& conn, std::int64_t task_id, std::int64_t offset,
                                                   std::int64_t limit,
                                                   std::optional<std::string_view> url = std::nullopt);

/// The task's pages in storage order as the link graph reads them, a JSON array of
/// {"url","title","status_code","internal_links","parent_url"} with internal_links as the stored
/// JSON text; nothing else of a page is read. The parent (the page whose link led here, through
/// any redirects) lets the graph follow a link to an address that redirected.
DbResult<void> append_task_graph_json(Connection& conn, std::int64_t task_id, std::string& out);

/// Appends the JSON text of a stored audit's checks (a row's seo_audit as stored), with their texts
/// in the reader's language. Storage keeps findings in no language; the caller knows the reader's.
using AuditTextFn = std::function<void(std::string& out, std::string_view stored)>;

/// task_pages as JSON text appended to `out`: an array of the rows in their field order, written
/// straight from the statement without records in between (a large crawl is hundreds of
/// megabytes). The same rows, and on a row that cannot be read the same failure. Each row's
/// seo_audit is what `audit_text` makes of the stored one.
/// `expected_rows` (0: unknown) lets the text's room be made once, from the first row's size.
DbResult<void> append_task_pages_json(Connection& conn, std::int64_t task_id, const AuditTextFn& audit_text,
                                    std::string& out, std::size_t expected_rows = 0);
/// Which of a page's bulky fields a slice carries: its audit, and its four link and file lists
/// (external_links, internal_links, js_files, css_files). A field left out is left out with its key.
struct PageSliceParts {
    bool audit = true;
    bool lists = true;
};

/// task_pages_slice the same way, each row in the paged list's object form (keys in ascending
/// byte order, as crawl_page_row_to_json writes them), without the parts `parts` leaves out.
DbResult<void> append_task_pages_slice_json(Connection& conn, std::int64_t task_id, std::int64_t offset,
                                          std::int64_t limit, const AuditTextFn& audit_text, std::string& out,
                                          std::size_t expected_rows = 0,
                                          std::optional<std::string_view> url = std::nullopt,
                                          PageSliceParts parts = {});
/// The task's stored pages, or those stored under the exact address `url`.
DbResult<std::int64_t> count_task_pages(Connection& conn, std::int64_t task_id,
                                      std::optional<std::string_view> url = std::nullopt);
DbResult<TaskSummary> task_summary(Connection& conn, std::int64_t task_id);

/// Sum of the lengths of the task's external-link lists; unreadable list texts count 0.
DbResult<std::int64_t> count_task_external_links(Connection& conn, std::int64_t task_id);

/// Every task, newest first, with its live page count.
DbResult<std::vector<CrawlTask>> list_crawl_history(Connection& conn);

/// Deletes the task and (by cascade) its pages; backlinks and measurements stay.
DbResult<void> delete_task(Connection& conn, std::int64_t task_id);

/// Deletes every task and page in one transaction (all or nothing).
DbResult<void> delete_all_history(Connection& conn);

}  // namespace tessaloom::database
