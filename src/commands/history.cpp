/*
 * Answers questions about stored crawls from the database. Each command takes a connection from
 * the shared DbState; without one it answers a localized unavailable text, and a failed query
 * becomes a localized failure text. The two page commands build no row objects: the query layer
 * appends JSON straight into the answer's text. The graph variant and the link count use the read
 * connection, the others the main one.
 */
#include "commands/history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "database/crawl_queries.hpp"
#include "seo/audit.hpp"

namespace tessaloom::commands {
void to_json(json& j, const CrawlSummary& s) {
    j = json{{"total", s.total}, {"success", s.success}, {"fail", s.fail}, {"link_count", s.link_count}};
}

Result<std::vector<database::CrawlTask>> get_crawl_history(std::shared_ptr<database::DbState> db, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    auto tasks = database::list_crawl_history(*conn);
    if (!tasks) return fail(db->failure_text(tasks.error(), locale));
    // Without the move the whole task list would be copied, because *tasks names a local that is
    // not itself the returned object.
    return std::move(*tasks);
}

Result<JsonText> get_crawl_task_pages(std::shared_ptr<database::DbState> db, std::int64_t task_id,
                                      std::optional<bool> graph, std::optional<std::string> locale) {
    JsonText answer;
    if (graph.value_or(false)) {
        // The graph answer leaves before the count and the audit texts are fetched, since its
        // writer takes neither.
        auto conn = db->read_conn();
        if (!conn) return fail(db->unavailable_text(locale));
        if (auto r = database::append_task_graph_json(*conn, task_id, answer.text); !r)
            return fail(db->failure_text(r.error(), locale));
        return answer;
    }
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    // Counted on the same held connection that then writes the rows; the number goes to the writer
    // as its size argument.
    auto count = database::count_task_pages(*conn, task_id);
    if (!count) return fail(db->failure_text(count.error(), locale));
    const auto audit_texts = seo::stored_audit_texts(locale.value_or(std::string(kDefaultLocale)));
    if (auto r = database::append_task_pages_json(*conn, task_id, audit_texts, answer.text,
                                                   static_cast<std::size_t>(*count)); !r)
        return fail(db->failure_text(r.error(), locale));
    return answer;
}

Result<JsonText> get_crawl_task_pages_paged(std::shared_ptr<database::DbState> db, std::int64_t task_id,
                                            std::int64_t offset, std::int64_t limit,
                                            std::optional<std::string> url, std::optional<bool> audit,
                                            std::optional<bool> lists, std::optional<std::string> locale) {
    // Rows and total under one hold of the connection, so they always agree while a crawl is
    // still writing. The total comes first only to tell the writer how many rows to make room for.
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    // The view points into url, a by-value parameter that lives until the return. Both queries
    // must get the same filter, or total would count other pages than rows lists.
    const auto address = url ? std::optional<std::string_view>(*url) : std::nullopt;
    auto total = database::count_task_pages(*conn, task_id, address);
    if (!total) return fail(db->failure_text(total.error(), locale));
    // The clamp keeps the row estimate between 0 and the total. With 120 pages, offset 100 and
    // limit 50 leave 20 rows; offset 500 leaves 0, offset -5 leaves 120.
    const std::int64_t after_offset = *total - std::clamp<std::int64_t>(offset, 0, *total);
    const std::int64_t rows = limit < 0 ? after_offset : std::min(limit, after_offset);

    JsonText answer;
    answer.text = "{\"rows\":";
    const auto audit_texts = seo::stored_audit_texts(locale.value_or(std::string(kDefaultLocale)));
    // The caller's offset and limit go in unclamped; only the row estimate was bounded above. The
    // array must land directly after the "rows" key already written.
    if (auto r = database::append_task_pages_slice_json(*conn, task_id, offset, limit, audit_texts, answer.text,
                                                        static_cast<std::size_t>(rows), address,
                                                        {.audit = audit.value_or(true), .lists = lists.value_or(true)});
        !r)
        return fail(db->failure_text(r.error(), locale));
    // In the format string {} takes the number and }} prints one brace, so a total of 120 appends
    // ,"total":120} and closes the object.
    fmt::format_to(std::back_inserter(answer.text), ",\"total\":{}}}", *total);
    return answer;
}

Result<CrawlSummary> get_crawl_task_summary(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    auto counts = database::task_summary(*conn, task_id);
    if (!counts) return fail(db->failure_text(counts.error(), locale));
    // Filled by position, so the order of CrawlSummary's fields matters here.
    return CrawlSummary{counts->total, counts->success, counts->fail, 0};
}

Result<std::int64_t> get_crawl_task_link_count(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale) {
    auto conn = db->read_conn();
    if (!conn) return fail(db->unavailable_text(locale));
    auto links = database::count_task_external_links(*conn, task_id);
    if (!links) return fail(db->failure_text(links.error(), locale));
    return *links;
}

}  // namespace tessaloom::commands
