#include "commands/history.hpp"

#include <utility>

#include "database/crawl_queries.hpp"

namespace tessaloom::commands {
namespace {

constexpr const char* kNoDatabase = "数据库未初始化";

}  // namespace

void to_json(json& j, const CrawlSummary& s) {
    j = json{{"total", s.total}, {"success", s.success}, {"fail", s.fail}, {"link_count", s.link_count}};
}

Result<std::vector<database::CrawlTask>> get_crawl_history(std::shared_ptr<database::DbState> db) {
    auto conn = db->conn();
    if (!conn) return fail(kNoDatabase);
    return database::list_crawl_history(*conn);
}

Result<JsonText> get_crawl_task_pages(std::shared_ptr<database::DbState> db, std::int64_t task_id) {
    auto rows = [&]() -> Result<std::vector<database::CrawlPageRow>> {
        auto conn = db->conn();
        if (!conn) return fail(kNoDatabase);
        return database::task_pages(*conn, task_id);
    }();
    if (!rows) return fail(std::move(rows.error()));
    return JsonText{dump_json(json(*rows))};
}

Result<JsonText> get_crawl_task_pages_paged(std::shared_ptr<database::DbState> db, std::int64_t task_id,
                                            std::int64_t offset, std::int64_t limit) {
    std::vector<database::CrawlPageRow> rows;
    std::int64_t total = 0;
    {
        // Slice and total under one hold, so they always agree while a crawl is still writing.
        auto conn = db->conn();
        if (!conn) return fail(kNoDatabase);
        auto slice = database::task_pages_slice(*conn, task_id, offset, limit);
        if (!slice) return fail(std::move(slice.error()));
        auto count = database::count_task_pages(*conn, task_id);
        if (!count) return fail(std::move(count.error()));
        rows = std::move(*slice);
        total = *count;
    }
    json objects = json::array();
    for (const auto& row : rows) objects.push_back(database::crawl_page_row_to_json(row));
    return JsonText{dump_json(json{{"rows", std::move(objects)}, {"total", total}})};
}

Result<CrawlSummary> get_crawl_task_summary(std::shared_ptr<database::DbState> db, std::int64_t task_id) {
    auto conn = db->conn();
    if (!conn) return fail(kNoDatabase);
    auto counts = database::task_summary(*conn, task_id);
    if (!counts) return fail(std::move(counts.error()));
    return CrawlSummary{counts->total, counts->success, counts->fail, 0};
}

Result<std::int64_t> get_crawl_task_link_count(std::shared_ptr<database::DbState> db, std::int64_t task_id) {
    auto conn = db->read_conn();
    if (!conn) return fail(kNoDatabase);
    return database::count_task_external_links(*conn, task_id);
}

}  // namespace tessaloom::commands
