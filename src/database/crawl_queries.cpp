#include "database/crawl_queries.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/clock.hpp"
#include "base/json_write.hpp"
#include "net/url_rules.hpp"
#include "seo/audit.hpp"

namespace tessaloom::database {
namespace {

constexpr std::string_view kPageColumns =
    "id, task_id, url, status_code, title, keywords, meta_description, external_links, internal_links, js_files, "
    "css_files, parent_url, seo_audit, h1, h2, h3, content_type, page_size, created_at, error";

// Without a conflict target the update applies to the (task_id, url) unique index when the file
// has it; a file whose old duplicates kept the index from being made simply gets a new row.
constexpr std::string_view kUpsertPage =
    "INSERT INTO crawl_pages (task_id, url, status_code, title, keywords, meta_description, external_links, "
    "internal_links, js_files, css_files, parent_url, seo_audit, h1, h2, h3, content_type, page_size, simhash, "
    "word_count, created_at, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
    "?17, ?18, ?19, ?20, ?21) ON CONFLICT DO UPDATE SET status_code = excluded.status_code, title = excluded.title, "
    "keywords = excluded.keywords, meta_description = excluded.meta_description, "
    "external_links = excluded.external_links, internal_links = excluded.internal_links, "
    "js_files = excluded.js_files, css_files = excluded.css_files, parent_url = excluded.parent_url, "
    "seo_audit = excluded.seo_audit, h1 = excluded.h1, h2 = excluded.h2, h3 = excluded.h3, "
    "content_type = excluded.content_type, page_size = excluded.page_size, simhash = excluded.simhash, "
    "word_count = excluded.word_count, created_at = excluded.created_at, error = excluded.error";

Result<CrawlPageRow> read_page_row(const Statement& st) {
    CrawlPageRow r;
    auto outcome = all_ok({read_into(st.int64(0), r.id), read_into(st.int64(1), r.task_id), read_into(st.text(2), r.url),
                           read_into(st.int32(3), r.status_code), read_into(st.text(4), r.title),
                           read_into(st.text(5), r.keywords), read_into(st.text(6), r.meta_description),
                           read_into(st.text(7), r.external_links), read_into(st.text(8), r.internal_links),
                           read_into(st.text(9), r.js_files), read_into(st.text(10), r.css_files),
                           read_into(st.text(11), r.parent_url), read_into(st.text(12), r.seo_audit),
                           read_into(st.text(13), r.h1), read_into(st.text(14), r.h2), read_into(st.text(15), r.h3),
                           read_into(st.text(16), r.content_type), read_into(st.int64(17), r.page_size),
                           read_into(st.text(18), r.created_at), read_into(st.text(19), r.error)});
    if (!outcome) return fail(outcome.error());
    return r;
}

// The page's texts are bound without copies (they are large and live in the batch until the
// statement has run).
Result<void> bind_page(Statement& st, const CrawlPageInsert& p) {
    int i = 0;
    Result<void> r = st.bind(++i, p.task_id);
    if (r) r = st.bind_borrowed(++i, p.url);
    if (r) r = st.bind(++i, p.status_code);
    for (const std::string* text : {&p.title, &p.keywords, &p.meta_description, &p.external_links,
                                    &p.internal_links, &p.js_files, &p.css_files, &p.parent_url, &p.seo_audit, &p.h1,
                                    &p.h2, &p.h3, &p.content_type})
        if (r) r = st.bind_borrowed(++i, *text);
    for (std::int64_t number : {p.page_size, p.simhash, p.word_count})
        if (r) r = st.bind(++i, number);
    if (r) r = st.bind(++i, now_unix_string());
    if (r) r = st.bind_borrowed(++i, p.error);
    return r;
}

Result<void> upsert_page(Connection& conn, const CrawlPageInsert& page) {
    auto st = conn.cached(kUpsertPage);
    if (!st) return fail(st.error());
    if (auto r = bind_page(*st, page); !r) return r;
    return st->run();
}

Result<void> insert_batch_in_one_transaction(Connection& conn, std::span<const CrawlPageInsert> pages) {
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    for (const auto& page : pages)
        if (auto r = upsert_page(conn, page); !r) return r;  // `tx` rolls back
    return tx->commit();
}

Result<std::vector<CrawlPageRow>> read_pages(Statement& st) {
    return read_rows_strict<CrawlPageRow>(st, read_page_row);
}

std::string audit_texts_json(std::string_view stored, std::string_view locale) {
    std::string out;
    seo::append_stored_audit_json(out, stored, locale);
    return out;
}

void vacuum_free_pages(Connection& conn) { (void)conn.exec("PRAGMA incremental_vacuum"); }


// Writing rows straight into JSON text. A row is written from the statement's own buffers; a
// column of the wrong type, NULL or ill-formed text stops the writing, and the caller then reads
// the rows the strict way to answer that row's conversion error.
enum class RowShape { fields, sorted_keys };

struct PageColumn {
    const char* key;  // with its quotation marks and colon, and a comma before all but the first
    int column;
    enum { integer, int32, text } kind;
};

// The columns of kPageColumns by index: 0 id, 1 task_id, 2 url, 3 status_code, 4 title,
// 5 keywords, 6 meta_description, 7 external_links, 8 internal_links, 9 js_files, 10 css_files,
// 11 parent_url, 12 seo_audit, 13 h1, 14 h2, 15 h3, 16 content_type, 17 page_size, 18 created_at,
// 19 error.
constexpr PageColumn kFieldOrder[] = {
    {"{\"id\":", 0, PageColumn::integer},          {",\"task_id\":", 1, PageColumn::integer},
    {",\"url\":", 2, PageColumn::text},            {",\"status_code\":", 3, PageColumn::int32},
    {",\"title\":", 4, PageColumn::text},          {",\"keywords\":", 5, PageColumn::text},
    {",\"meta_description\":", 6, PageColumn::text}, {",\"external_links\":", 7, PageColumn::text},
    {",\"internal_links\":", 8, PageColumn::text}, {",\"js_files\":", 9, PageColumn::text},
    {",\"css_files\":", 10, PageColumn::text},     {",\"parent_url\":", 11, PageColumn::text},
    {",\"seo_audit\":", 12, PageColumn::text},     {",\"h1\":", 13, PageColumn::text},
    {",\"h2\":", 14, PageColumn::text},            {",\"h3\":", 15, PageColumn::text},
    {",\"content_type\":", 16, PageColumn::text},  {",\"page_size\":", 17, PageColumn::integer},
    {",\"created_at\":", 18, PageColumn::text},    {",\"error\":", 19, PageColumn::text},
};
constexpr PageColumn kSortedKeys[] = {
    {"{\"content_type\":", 16, PageColumn::text},  {",\"created_at\":", 18, PageColumn::text},
    {",\"css_files\":", 10, PageColumn::text},     {",\"error\":", 19, PageColumn::text},
    {",\"external_links\":", 7, PageColumn::text}, {",\"h1\":", 13, PageColumn::text},
    {",\"h2\":", 14, PageColumn::text},            {",\"h3\":", 15, PageColumn::text},
    {",\"id\":", 0, PageColumn::integer},
    {",\"internal_links\":", 8, PageColumn::text}, {",\"js_files\":", 9, PageColumn::text},
    {",\"keywords\":", 5, PageColumn::text},       {",\"meta_description\":", 6, PageColumn::text},
    {",\"page_size\":", 17, PageColumn::integer},  {",\"parent_url\":", 11, PageColumn::text},
    {",\"seo_audit\":", 12, PageColumn::text},     {",\"status_code\":", 3, PageColumn::int32},
    {",\"task_id\":", 1, PageColumn::integer},     {",\"title\":", 4, PageColumn::text},
    {",\"url\":", 2, PageColumn::text},
};

constexpr int kAuditColumn = 12;
constexpr bool is_list_column(int column) { return column >= 7 && column <= 10; }

bool wanted(int column, PageSliceParts parts) {
    if (column == kAuditColumn) return parts.audit;
    return parts.lists || !is_list_column(column);
}

// False when a column is not what the strict reading accepts. The audit is answered as texts in
// `locale`; `audit` is room for them.
bool append_row_json(sqlite3_stmt* st, RowShape shape, std::string_view locale, std::string& audit,
                     std::string& out, PageSliceParts parts) {
    const auto& columns = shape == RowShape::fields ? kFieldOrder : kSortedKeys;
    for (const auto& c : columns) {
        if (!wanted(c.column, parts)) continue;
        out += c.key;
        if (c.kind == PageColumn::text) {
            if (sqlite3_column_type(st, c.column) != SQLITE_TEXT) return false;
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c.column));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, c.column));
            std::string_view text(p ? p : "", n);
            if (c.column == kAuditColumn) {
                audit.clear();
                seo::append_stored_audit_json(audit, text, locale);
                text = audit;
            }
            if (!append_json_string(out, text)) return false;
        } else {
            if (sqlite3_column_type(st, c.column) != SQLITE_INTEGER) return false;
            const std::int64_t v = sqlite3_column_int64(st, c.column);
            if (c.kind == PageColumn::int32 && (v < INT32_MIN || v > INT32_MAX)) return false;
            fmt::format_to(std::back_inserter(out), "{}", v);
        }
    }
    out += '}';
    return true;
}

// Appends the statement's rows as a JSON array. Fails with the step's error; answers false (and
// leaves `out` as it found it) when a row cannot be read strictly. Once the first row is written,
// room for the expected rows is made at a quarter more than that row's size each, with the
// headroom the string writer asks for (six times the longest text) on top.
Result<bool> append_rows_json(Statement& st, RowShape shape, std::string_view locale, std::string& out,
                              std::size_t expected_rows, PageSliceParts parts = {}) {
    const std::size_t start = out.size();
    std::string audit;
    out += '[';
    for (std::size_t row = 0;; ++row) {
        auto more = st.step();
        if (!more) {
            out.resize(start);
            return fail(more.error());
        }
        if (!*more) break;
        if (row > 0) out += ',';
        const std::size_t row_start = out.size();
        if (!append_row_json(st.raw(), shape, locale, audit, out, parts)) {
            out.resize(start);
            return false;
        }
        if (row == 0 && expected_rows > 1) {
            const std::size_t bytes = out.size() - row_start + 1;
            const std::size_t per_row = std::min(bytes + bytes / 4, std::size_t{1} << 24);
            reserve_text(out, out.size() + per_row * (expected_rows - 1) + 6 * per_row + 2);
        }
    }
    out += ']';
    return true;
}

// A slice of the task's pages in id order, or of its pages stored under one address, bound and
// ready to step.
Result<Statement> slice_statement(Connection& conn, std::int64_t task_id, std::int64_t offset, std::int64_t limit,
                                   std::optional<std::string_view> url) {
    auto st = conn.cached(fmt::format("SELECT {} FROM crawl_pages WHERE task_id = ?1{} ORDER BY id ASC LIMIT ?2 OFFSET ?3",
                                      kPageColumns, url ? " AND url = ?4" : ""));
    if (!st) return fail(st.error());
    Result<void> bound = st->bind_all(task_id, limit, offset);
    if (bound && url) bound = st->bind(4, *url);
    if (!bound) return fail(bound.error());
    return st;
}

// Addresses are stored without a user name and password: an address typed with them
// ("http://user:pass@host/") lends them to every link of the site, and the file is no place for
// a password. Lists without one, all of them in practice, are taken as they are.
bool has_userinfo(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const std::size_t start = scheme_end + 3;
    return url.substr(start, url.find_first_of("/?#", start) - start).find('@') != std::string_view::npos;
}

const std::vector<std::string>& stored_addresses(const std::vector<std::string>& urls,
                                                 std::vector<std::string>& stripped) {
    if (std::none_of(urls.begin(), urls.end(), [](const std::string& u) { return has_userinfo(u); })) return urls;
    stripped.clear();
    for (const auto& u : urls) stripped.push_back(net::without_userinfo(u));
    return stripped;
}

}  // namespace

CrawlPageInsert make_page_insert(std::int64_t task_id, const CrawlResult& page, std::string html) {
    CrawlPageInsert p;
    p.task_id = task_id;
    p.url = net::without_userinfo(page.url);
    p.status_code = page.status_code;
    p.title = page.title;
    p.keywords = page.keywords;
    p.meta_description = page.meta_description;
    for (auto [text, list] : {std::pair{&p.external_links, &page.external_links}, {&p.internal_links, &page.internal_links},
                              {&p.js_files, &page.js_files}, {&p.css_files, &page.css_files}}) {
        std::vector<std::string> stripped;
        text->clear();
        append_json(*text, stored_addresses(*list, stripped));
    }
    p.parent_url = net::without_userinfo(page.parent_url);
    p.seo_audit.clear();
    append_json(p.seo_audit, page.seo_audit);
    p.h1 = page.h1;
    p.h2 = page.h2;
    p.h3 = page.h3;
    p.content_type = page.content_type;
    p.page_size = page.page_size;
    p.error = page.error;
    p.simhash = 0;
    p.word_count = page.word_count;
    p.html = std::move(html);
    return p;
}

Result<std::int64_t> insert_task(Connection& conn, std::string_view base_url) {
    auto st = conn.cached("INSERT INTO crawl_tasks (base_url, created_at, page_count) VALUES (?1, ?2, 0)");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(net::without_userinfo(base_url), now_unix_string()); !r) return fail(r.error());
    if (auto r = st->run(); !r) return fail(r.error());
    return conn.last_insert_rowid();
}

Result<bool> task_exists(Connection& conn, std::int64_t task_id) {
    auto n = query_int64(conn, "SELECT COUNT(*) FROM crawl_tasks WHERE id = ?1", task_id);
    if (!n) return fail(n.error());
    return *n > 0;
}

Result<std::vector<std::string>> task_page_urls(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached("SELECT url FROM crawl_pages WHERE task_id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_rows_lenient<std::string>(*st, [](const Statement& s) { return s.text(0); });
}

Result<std::vector<std::pair<std::string, std::string>>> failed_task_pages(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached("SELECT url, parent_url FROM crawl_pages WHERE task_id = ?1 AND status_code = 0 ORDER BY id");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_rows_lenient<std::pair<std::string, std::string>>(
        *st, [](const Statement& s) -> Result<std::pair<std::string, std::string>> {
            auto url = s.text(0);
            if (!url) return fail(url.error());
            auto parent = s.text(1);
            return std::pair{std::move(*url), parent ? std::move(*parent) : std::string()};
        });
}

Result<void> for_each_task_page(Connection& conn, std::int64_t task_id, bool links, const StoredPageFn& row) {
    auto st = conn.cached(links ? "SELECT url, internal_links FROM crawl_pages WHERE task_id = ?1 ORDER BY id"
                                : "SELECT url FROM crawl_pages WHERE task_id = ?1 ORDER BY id");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return r;
    static const std::string kNone;
    for (;;) {
        auto more = st->step();
        if (!more) return fail(more.error());
        if (!*more) return ok();
        auto url = st->text(0);
        if (!url) continue;
        if (!links) {
            row(*url, kNone);
        } else if (auto list = st->text(1)) {
            row(*url, *list);
        }
    }
}

BatchInsertReport insert_pages_batch(Connection& conn, std::span<const CrawlPageInsert> pages) {
    BatchInsertReport report;
    if (pages.empty()) return report;
    if (insert_batch_in_one_transaction(conn, pages)) {
        report.stored = pages.size();
        return report;
    }
    // Something in the batch failed and the whole transaction was rolled back: store the records
    // one by one so that only those that fail on their own are lost.
    for (const auto& page : pages) {
        if (auto r = upsert_page(conn, page); r)
            ++report.stored;
        else
            report.failed.push_back({page.url, r.error()});
    }
    return report;
}

std::vector<std::string> batch_failure_lines(const BatchInsertReport& report) {
    std::vector<std::pair<std::string, std::size_t>> by_error;  // in order of first appearance
    for (const auto& f : report.failed) {
        auto it = std::find_if(by_error.begin(), by_error.end(), [&](const auto& e) { return e.first == f.error; });
        if (it == by_error.end())
            by_error.emplace_back(f.error, 1);
        else
            ++it->second;
    }
    std::vector<std::string> lines;
    for (const auto& [error, count] : by_error)
        lines.push_back(fmt::format("ERROR: insert_pages_batch 失败，{} 条页面未落盘: {}", count, error));
    return lines;
}

Result<void> set_task_finished(Connection& conn, std::int64_t task_id, bool finished) {
    auto st = conn.cached("UPDATE crawl_tasks SET finished = ?1 WHERE id = ?2");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(finished, task_id); !r) return r;
    return st->run();
}

Result<void> refresh_task_page_count(Connection& conn, std::int64_t task_id) {
    auto count = count_task_pages(conn, task_id);
    if (!count) return fail(count.error());
    auto st = conn.cached("UPDATE crawl_tasks SET page_count = ?1 WHERE id = ?2");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(*count, task_id); !r) return r;
    if (auto r = st->run(); !r) return r;
    (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return ok();
}

Result<std::vector<CrawlPageRow>> task_pages(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached(fmt::format("SELECT {} FROM crawl_pages WHERE task_id = ?1 ORDER BY id ASC", kPageColumns));
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_pages(*st);
}

Result<std::vector<CrawlPageRow>> task_pages_slice(Connection& conn, std::int64_t task_id, std::int64_t offset,
                                                   std::int64_t limit, std::optional<std::string_view> url) {
    auto st = slice_statement(conn, task_id, offset, limit, url);
    if (!st) return fail(st.error());
    return read_pages(*st);
}

Result<void> append_task_pages_json(Connection& conn, std::int64_t task_id, std::string_view locale,
                                    std::string& out, std::size_t expected_rows) {
    {
        auto st = conn.cached(fmt::format("SELECT {} FROM crawl_pages WHERE task_id = ?1 ORDER BY id ASC", kPageColumns));
        if (!st) return fail(st.error());
        if (auto r = st->bind(1, task_id); !r) return fail(r.error());
        auto written = append_rows_json(*st, RowShape::fields, locale, out, expected_rows);
        if (!written) return fail(written.error());
        if (*written) return ok();
    }
    auto rows = task_pages(conn, task_id);  // answers the unreadable row's error
    if (!rows) return fail(rows.error());
    for (auto& row : *rows) row.seo_audit = audit_texts_json(row.seo_audit, locale);
    out += dump_json(json(*rows));
    return ok();
}

Result<void> append_task_graph_json(Connection& conn, std::int64_t task_id, std::string& out) {
    auto st = conn.cached(
        "SELECT url, title, status_code, internal_links, parent_url FROM crawl_pages WHERE task_id = ?1 ORDER BY id "
        "ASC");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    out += '[';
    for (bool first = true;; first = false) {
        auto more = st->step();
        if (!more) return fail(more.error());
        if (!*more) break;
        if (!first) out += ',';
        sqlite3_stmt* row = st->raw();
        auto text = [&](int column) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
            append_json_string(out, std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(row, column))));
        };
        out += "{\"url\":";
        text(0);
        out += ",\"title\":";
        text(1);
        fmt::format_to(std::back_inserter(out), ",\"status_code\":{}", sqlite3_column_int64(row, 2));
        out += ",\"internal_links\":";
        text(3);
        out += ",\"parent_url\":";
        text(4);
        out += '}';
    }
    out += ']';
    return ok();
}

Result<void> append_task_pages_slice_json(Connection& conn, std::int64_t task_id, std::int64_t offset,
                                          std::int64_t limit, std::string_view locale, std::string& out,
                                          std::size_t expected_rows, std::optional<std::string_view> url,
                                          PageSliceParts parts) {
    {
        auto st = slice_statement(conn, task_id, offset, limit, url);
        if (!st) return fail(st.error());
        auto written = append_rows_json(*st, RowShape::sorted_keys, locale, out, expected_rows, parts);
        if (!written) return fail(written.error());
        if (*written) return ok();
    }
    auto rows = task_pages_slice(conn, task_id, offset, limit, url);  // answers the unreadable row's error
    if (!rows) return fail(rows.error());
    json objects = json::array();
    for (auto& row : *rows) {
        row.seo_audit = audit_texts_json(row.seo_audit, locale);
        json object = crawl_page_row_to_json(row);
        if (!parts.audit) object.erase("seo_audit");
        if (!parts.lists)
            for (const char* list : {"external_links", "internal_links", "js_files", "css_files"}) object.erase(list);
        objects.push_back(std::move(object));
    }
    out += dump_json(objects);
    return ok();
}

Result<std::int64_t> count_task_pages(Connection& conn, std::int64_t task_id, std::optional<std::string_view> url) {
    if (!url) return query_int64(conn, "SELECT COUNT(*) FROM crawl_pages WHERE task_id = ?1", task_id);
    auto st = conn.cached("SELECT COUNT(*) FROM crawl_pages WHERE task_id = ?1 AND url = ?2");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(task_id, *url); !r) return fail(r.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("query returned no rows");
    return st->int64(0);
}

Result<TaskSummary> task_summary(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached(
        "SELECT COUNT(*), SUM(CASE WHEN status_code >= 200 AND status_code < 300 THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN status_code < 200 OR status_code >= 300 THEN 1 ELSE 0 END) FROM crawl_pages WHERE task_id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("query returned no rows");
    auto total = st->int64(0);
    auto success = st->optional_int64(1);
    auto failed = st->optional_int64(2);
    if (!total) return fail(total.error());
    if (!success) return fail(success.error());
    if (!failed) return fail(failed.error());
    return TaskSummary{*total, success->value_or(0), failed->value_or(0)};
}

Result<std::int64_t> count_task_external_links(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached("SELECT external_links FROM crawl_pages WHERE task_id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    std::int64_t sum = 0;
    for (;;) {
        auto more = st->step();
        if (!more) return fail(more.error());
        if (!*more) return sum;
        auto text = st->text(0);
        if (!text) return fail(text.error());
        auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
        if (value.is_array()) sum += static_cast<std::int64_t>(value.size());
    }
}

Result<std::vector<CrawlTask>> list_crawl_history(Connection& conn) {
    auto st = conn.cached(
        "SELECT c.id, c.base_url, c.created_at, (SELECT COUNT(*) FROM crawl_pages WHERE task_id = c.id) AS page_count, "
        "c.finished FROM crawl_tasks c ORDER BY c.id DESC");
    if (!st) return fail(st.error());
    return read_rows_strict<CrawlTask>(*st, [](const Statement& s) -> Result<CrawlTask> {
        CrawlTask t;
        auto r = all_ok({read_into(s.int64(0), t.id), read_into(s.text(1), t.base_url), read_into(s.text(2), t.created_at),
                         read_into(s.int64(3), t.page_count)});
        if (!r) return fail(r.error());
        auto finished = s.optional_int64(4);
        if (!finished) return fail(finished.error());
        if (*finished) t.finished = **finished != 0;
        return t;
    });
}

Result<void> delete_task(Connection& conn, std::int64_t task_id) {
    {
        auto st = conn.cached("DELETE FROM crawl_tasks WHERE id = ?1");
        if (!st) return fail(st.error());
        if (auto r = st->bind(1, task_id); !r) return r;
        if (auto r = st->run(); !r) return r;
    }
    vacuum_free_pages(conn);
    return ok();
}

Result<void> delete_all_history(Connection& conn) {
    {
        auto tx = Transaction::begin(conn);
        if (!tx) return fail(tx.error());
        if (auto r = conn.exec("DELETE FROM crawl_pages"); !r) return r;
        if (auto r = conn.exec("DELETE FROM crawl_tasks"); !r) return r;
        if (auto r = tx->commit(); !r) return r;
    }
    vacuum_free_pages(conn);
    return ok();
}

}  // namespace tessaloom::database
