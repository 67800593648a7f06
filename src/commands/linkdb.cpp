/*
 * Serves the link database, keyword metrics and page measurements. Each command gets a connection
 * from DbState first and fails with a localized text when there is none; the two that write then
 * ask DbState whether writing is refused. Query results and query errors are passed on as they
 * come, so locale words only the connection and refusal messages.
 */
#include "commands/linkdb.hpp"

#include "database/linkdb_queries.hpp"

namespace tessaloom::commands {

void to_json(json& j, const LinkDbSummary& s) {
    json top = json::array();
    // Each pair becomes a two-element array, keeping the order of top: ("x", 7) and ("y", 3) give
    // [["x",7],["y",3]].
    for (const auto& [domain, links] : s.top) top.push_back(json::array({domain, links}));
    j = json{{"total", s.total}, {"domains", s.domains}, {"top", std::move(top)}};
}

Result<void> rebuild_link_db(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale) {
    // Thousands of pages take seconds: other commands keep the shared connections meanwhile.
    auto conn = db->job_conn();
    if (!conn) return fail(db->unavailable_text(locale));
    // Asked before the rebuild starts, so a refused write leaves the task's existing link rows
    // untouched.
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    return database::rebuild_backlinks(*conn, task_id);
}

Result<LinkDbSummary> get_link_db_summary(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    auto summary = database::backlink_summary(*conn, task_id);
    if (!summary) return fail(std::move(summary.error()));
    // Only the list is moved out of the query's result; the two counts are plain numbers.
    return LinkDbSummary{summary->total, summary->domains, std::move(summary->top)};
}

Result<std::vector<database::Backlink>> get_backlinks_list(std::shared_ptr<database::DbState> db,
                                                           std::int64_t task_id, std::optional<std::int64_t> limit, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    return database::list_backlinks(*conn, task_id, limit.value_or(kDefaultListLimit));
}

Result<void> record_keyword_metrics(std::shared_ptr<database::DbState> db, std::vector<KeywordMetricItem> items, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    // The names bind by position to the tuple, and keyword and source are both strings, so
    // swapping them would still compile. When two items share keyword and source, the later one
    // stands.
    for (const auto& [keyword, volume, difficulty, source] : items)
        (void)database::upsert_keyword_metric(*conn, keyword, volume, difficulty, source);
    // Success says that the items were gone through, not that each one was stored.
    return ok();
}

Result<std::vector<database::KeywordMetric>> get_keyword_metrics_list(std::shared_ptr<database::DbState> db,
                                                                      std::optional<std::int64_t> limit, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    return database::list_keyword_metrics(*conn, limit.value_or(kDefaultListLimit));
}

Result<std::vector<database::PagePerf>> get_page_perf(std::shared_ptr<database::DbState> db, std::int64_t task_id, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    return database::list_page_perf(*conn, task_id);
}

}  // namespace tessaloom::commands
