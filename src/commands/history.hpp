#pragma once
// Reading stored crawls back: the task list, a task's pages (whole or one slice with the total),
// its status counts and the number of external links its pages recorded. Each command holds one
// connection for its whole job, so what it answers comes from one moment of the database. Page
// audits are answered in the language of `locale` (English, the interface's default, when none is
// given), whatever language the crawl ran in.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "database/db_state.hpp"
#include "database/records.hpp"

namespace tessaloom::commands {

/// The status counts of one crawl; success + fail = total. The link count is its own command, so
/// link_count is always 0 here.
struct CrawlSummary {
    std::int64_t total = 0;
    std::int64_t success = 0;  // status 200..299
    std::int64_t fail = 0;     // every other status, 0 included
    std::int64_t link_count = 0;
};
void to_json(json& j, const CrawlSummary& s);

/// `get_crawl_history`: every task, newest first, with the pages stored for it right now.
Result<std::vector<database::CrawlTask>> get_crawl_history(std::shared_ptr<database::DbState> db, std::optional<std::string> locale = std::nullopt);

/// `get_crawl_task_pages`: every stored page of the task in storage order, as one JSON array.
/// With `graph` true each page carries only what the link graph draws (address, title, status,
/// internal links as stored JSON text, parent), read from the read connection: the audits and other lists
/// of thousands of pages are never read.
Result<JsonText> get_crawl_task_pages(std::shared_ptr<database::DbState> db, std::int64_t task_id,
                                      std::optional<bool> graph, std::optional<std::string> locale = std::nullopt);

/// `get_crawl_task_pages_paged`: {"rows": at most `limit` pages after `offset` in storage order,
/// each with its keys in ascending byte order, "total": all stored pages of the task}. A negative
/// limit means every page from the offset on; a negative offset counts from the first page. With
/// `url`, rows and total count only the task's pages stored under that exact address: how the
/// window reads one page's whole record (its audit and lists) when the user selects it.
/// `audit` false leaves each page's "seo_audit" out, `lists` false its "external_links",
/// "internal_links", "js_files" and "css_files" (keys and all): a window holding every page of a
/// large crawl reads those for the one page it shows. Both absent: every field.
Result<JsonText> get_crawl_task_pages_paged(std::shared_ptr<database::DbState> db, std::int64_t task_id,
                                            std::int64_t offset, std::int64_t limit,
                                            std::optional<std::string> url = std::nullopt,
                                            std::optional<bool> audit = std::nullopt,
                                            std::optional<bool> lists = std::nullopt,
                                            std::optional<std::string> locale = std::nullopt);

/// `get_crawl_task_summary`: the task's status counts.
Result<CrawlSummary> get_crawl_task_summary(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale = std::nullopt);

/// `get_crawl_task_link_count`: the length of every stored external-link list added up (lists
/// that cannot be read count 0). Runs on the read connection, beside a crawl's page writes.
Result<std::int64_t> get_crawl_task_link_count(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale = std::nullopt);

}  // namespace tessaloom::commands
