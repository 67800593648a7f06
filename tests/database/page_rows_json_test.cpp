// Stored pages written straight into JSON text: the same text as the records' JSON writers give,
// and the same failure as the strict reading when a stored row cannot be read.
#include <gtest/gtest.h>

#include "database/crawl_queries.hpp"
#include "seo/audit.hpp"
#include "db_fixture.hpp"

using namespace qv_test;

namespace {

// Stores five pages under one task before each test. The helpers start their text with "prefix",
// so a writer that cleared or overwrote the caller's string instead of appending would fail the
// comparison.
struct PageRowsJson : DbFixture {
    std::int64_t task = 0;
    // The record path takes no such function, so the texts match only if this one leaves the
    // stored Chinese audit as it is.
    const AuditTextFn audit = seo::stored_audit_texts("zh-CN");

    void SetUp() override {
        DbFixture::SetUp();
        task = insert_task(conn(), "https://site.test/").value_or(0);
        std::vector<CrawlPageInsert> pages(5);
        // One title for each escaping case: plain ASCII, quotes with a backslash, multi-byte text,
        // control characters and empty.
        const char* titles[] = {"Plain", "\"Quoted\" \\ back", "中文标题", "tab\there\nline \x01", ""};
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto& p = pages[i];
            p.task_id = task;
            p.url = "https://site.test/p" + std::to_string(i);
            p.status_code = i == 3 ? 404 : 200;
            p.title = titles[i];
            p.external_links = R"(["https://ext.example/a","https://ext.example/\"q\""])";
            p.seo_audit = R"([{"name":"标题","status":"good","status_text":"良好","score":10,"description":"d","fix_hint":"","examples":[]}])";
            p.h2 = "One | Two";
            p.content_type = "text/html; charset=utf-8";
            p.page_size = 1000 + static_cast<std::int64_t>(i);
            if (i == 2) p.error = "无法获取页面：connection refused";
        }
        // A fatal failure in SetUp keeps the test body from running on a half-filled table.
        ASSERT_TRUE(insert_pages_batch(conn(), pages).failed.empty());
    }

    std::string whole() {
        std::string out = "prefix";
        EXPECT_TRUE(append_task_pages_json(conn(), task, audit, out));
        return out;
    }
    std::string slice(std::int64_t offset, std::int64_t limit) {
        std::string out = "prefix";
        EXPECT_TRUE(append_task_pages_slice_json(conn(), task, offset, limit, audit, out));
        return out;
    }
    std::string slice_by_records(std::int64_t offset, std::int64_t limit) {
        // Starts as an array because a default json value would dump as null, not [], when the
        // slice holds no rows.
        json objects = json::array();
        const auto rows = task_pages_slice(conn(), task, offset, limit).value();
        for (const auto& row : rows)
            objects.push_back(crawl_page_row_to_json(row));
        return "prefix" + dump_json(objects);
    }
};

TEST_F(PageRowsJson, SameTextAsTheRecordWriters) {
    // The whole list is held to the record's own json conversion, the slices below to
    // crawl_page_row_to_json. The two differ in key order, so neither expected text can stand in
    // for the other.
    EXPECT_EQ(whole(), "prefix" + dump_json(json(task_pages(conn(), task).value())));
    // With five rows stored, {4, 10} runs past the end and {5, 10} starts just after the last row.
    // Zero and negative values need only agree with the record reading; no result is fixed here.
    const std::pair<std::int64_t, std::int64_t> slices[] = {{0, 2000}, {1, 2}, {4, 10}, {5, 10}, {0, 0}, {2, -1}, {-3, 1}};
    for (const auto& [offset, limit] : slices)
        EXPECT_EQ(slice(offset, limit), slice_by_records(offset, limit)) << offset << " " << limit;

    std::string none;
    ASSERT_TRUE(append_task_pages_json(conn(), task + 1, audit, none));
    EXPECT_EQ(none, "[]");
}

TEST_F(PageRowsJson, AnUnreadableRowFailsLikeTheStrictReading) {
    // Each statement hits only the third page, so two readable rows come before the bad one.
    const char* damage[] = {
        "UPDATE crawl_pages SET title = X'41' WHERE url LIKE '%p2'",              // a blob, not text
        "UPDATE crawl_pages SET title = CAST(X'ff41' AS TEXT) WHERE url LIKE '%p2'",  // ill-formed UTF-8
        "UPDATE crawl_pages SET status_code = 5000000000 WHERE url LIKE '%p2'",     // beyond 32 bits
    };
    for (const char* sql : damage) {
        ASSERT_TRUE(conn().exec(sql)) << sql;
        const auto expected = task_pages(conn(), task);
        ASSERT_FALSE(expected) << sql;
        std::string out = "kept";
        EXPECT_EQ(append_task_pages_json(conn(), task, audit, out).error(), expected.error()) << sql;
        EXPECT_EQ(append_task_pages_slice_json(conn(), task, 0, 10, audit, out).error(),
                  task_pages_slice(conn(), task, 0, 10).error())
            << sql;
        // Both calls could read rows 0 and 1 before failing, yet nothing of them may reach the
        // caller's string.
        EXPECT_EQ(out, "kept");
        // Rows before the damaged one still read.
        EXPECT_EQ(slice(0, 2), slice_by_records(0, 2));
        // Resets both columns so that each damage acts alone; otherwise the status_code case would
        // still carry the ill-formed title.
        ASSERT_TRUE(conn().exec("UPDATE crawl_pages SET title = 'fixed', status_code = 200 WHERE url LIKE '%p2'"));
    }
}

}  // namespace

TEST_F(PageRowsJson, TheLinkGraphReadsOnlyWhatItDraws) {
    std::string out;
    ASSERT_TRUE(append_task_graph_json(conn(), task, out));
    const json rows = json::parse(out);
    const auto stored = task_pages(conn(), task).value();
    ASSERT_EQ(rows.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Whole objects are compared, so an extra field in the graph rows fails as surely as a
        // missing one.
        EXPECT_EQ(rows[i], (json{{"url", stored[i].url}, {"title", stored[i].title},
                                 {"status_code", stored[i].status_code}, {"internal_links", stored[i].internal_links},
                                 {"parent_url", stored[i].parent_url}}))
            << i;
    }
    std::string none;
    ASSERT_TRUE(append_task_graph_json(conn(), task + 1, none));
    EXPECT_EQ(none, "[]");
}
