#include "database/crawl_queries.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "base/clock.hpp"
#include "base/json_write.hpp"
#include "net/url_rules.hpp"

namespace tessaloom::database {
namespace {

// The columns every whole-row query selects, in the row record's field order.
const std::string& selected_columns() {
    static const std::string columns = [] {
        std::string out;
        for_each_field(kPageRowFields, [&](const auto& field) {
            if (!out.empty()) out += ", ";
            out += field.name;
        });
        return out;
    }();
    return columns;
}

// One statement stores a page: every field but the row's id, then the fingerprint and word count
// (kept for the duplicate search, not read back with the row). Without a conflict target the
// update applies to the (task_id, url) unique index when the file has it; a file whose old
// duplicates kept the index from being made simply gets a new row.
const std::string& upsert_page_sql() {
    static const std::string sql = [] {
        std::vector<std::string_view> columns;
        for_each_field(kPageRowFields, [&](const auto& field) {
            if (field.kind != PageFieldKind::row_id) columns.push_back(field.name);
        });
        columns.push_back("simhash");
        columns.push_back("word_count");
        std::string names, values, updates;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string_view sep = i ? ", " : "";
            fmt::format_to(std::back_inserter(names), "{}{}", sep, columns[i]);
            fmt::format_to(std::back_inserter(values), "{}?{}", sep, i + 1);
            if (columns[i] == "task_id" || columns[i] == "url") continue;  // the row's identity
            fmt::format_to(std::back_inserter(updates), "{}{} = excluded.{}", updates.empty() ? "" : ", ", columns[i],
                           columns[i]);
        }
        return fmt::format("INSERT INTO crawl_pages ({}) VALUES ({}) ON CONFLICT DO UPDATE SET {}", names, values,
                           updates);
    }();
    return sql;
}

template <class T>
Result<T> column_value(const Statement& st, int column) {
    if constexpr (std::is_same_v<T, std::string>)
        return st.text(column);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return st.int32(column);
    else
        return st.int64(column);
}

// Reads every column before answering, and answers the first column that cannot be read.
Result<CrawlPageRow> read_page_row(const Statement& st) {
    CrawlPageRow r;
    Result<void> outcome = ok();
    int column = 0;
    for_each_field(kPageRowFields, [&](const auto& field) {
        auto& member = r.*field.member;
        auto read = read_into(column_value<std::decay_t<decltype(member)>>(st, column++), member);
        if (outcome && !read) outcome = std::move(read);
    });
    if (!outcome) return fail(outcome.error());
    return r;
}

// The page's texts are bound without copies (they are large and live in the batch until the
// statement has run). The parameters follow upsert_page_sql's columns.
Result<void> bind_page(Statement& st, const CrawlPageInsert& p) {
    int i = 0;
    Result<void> r = ok();
    for_each_field(kPageRowFields, [&](const auto& field) {
        if (!r || field.kind == PageFieldKind::row_id) return;
        const auto& value = p.*field.member;
        if (field.kind == PageFieldKind::stamp)
            r = st.bind(++i, now_unix_string());
        else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
            r = st.bind_borrowed(++i, value);
        else
            r = st.bind(++i, value);
    });
    for (std::int64_t number : {p.simhash, p.word_count})
        if (r) r = st.bind(++i, number);
    return r;
}

DbResult<void> upsert_page(Connection& conn, const CrawlPageInsert& page) {
    auto st = conn.cached(upsert_page_sql());
    if (!st) return fail(st.error());
    if (auto r = bind_page(*st, page); !r) return r;
    return st->run();
}

DbResult<void> insert_batch_in_one_transaction(Connection& conn, std::span<const CrawlPageInsert> pages) {
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    for (const auto& page : pages)
        if (auto r = upsert_page(conn, page); !r) return r;  // `tx` rolls back
    return tx->commit();
}

DbResult<std::vector<CrawlPageRow>> read_pages(Statement& st) {
    return read_rows_strict<CrawlPageRow>(st, read_page_row);
}

std::string audit_texts_json(std::string_view stored, const AuditTextFn& audit_text) {
    std::string out;
    audit_text(out, stored);
    return out;
}

void vacuum_free_pages(Connection& conn) { (void)conn.exec("PRAGMA incremental_vacuum"); }


// Writing rows straight into JSON text. A row is written from the statement's own buffers; a
// column of the wrong type, NULL or ill-formed text stops the writing, and the caller then reads
// the rows the strict way to answer that row's conversion error.
enum class RowShape { fields, sorted_keys };

struct PageColumn {
    std::string key;  // with its quotation marks and colon, and a comma before all but the first
    int column;
    PageFieldKind kind;
    enum { integer, int32, text } type;
};

// The row's columns in the order a shape writes them.
std::vector<PageColumn> page_columns_for(RowShape shape) {
    std::vector<PageColumn> columns(kPageRowFieldCount);
    int column = 0;
    for_each_field(kPageRowFields, [&](const auto& field) {
        using T = std::decay_t<decltype(CrawlPageRow{}.*field.member)>;
        auto& c = columns[static_cast<std::size_t>(column)];
        c.key = fmt::format("\"{}\":", field.name);
        c.column = column++;
        c.kind = field.kind;
        c.type = std::is_same_v<T, std::string> ? PageColumn::text
                 : std::is_same_v<T, std::int32_t> ? PageColumn::int32
                                                    : PageColumn::integer;
    });
    if (shape == RowShape::sorted_keys) {
        std::vector<PageColumn> sorted;
        for (std::size_t i : kPageRowSortedOrder) sorted.push_back(columns[i]);
        columns = std::move(sorted);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i].key.insert(0, i ? "," : "{");
    return columns;
}

const std::vector<PageColumn>& page_columns(RowShape shape) {
    static const std::vector<PageColumn> fields = page_columns_for(RowShape::fields);
    static const std::vector<PageColumn> sorted = page_columns_for(RowShape::sorted_keys);
    return shape == RowShape::fields ? fields : sorted;
}

bool wanted(const PageColumn& c, PageSliceParts parts) {
    if (c.kind == PageFieldKind::audit) return parts.audit;
    return parts.lists || c.kind != PageFieldKind::addresses;
}

// False when a column is not what the strict reading accepts. The audit is answered as
// `audit_text` makes it; `audit` is room for that.
bool append_row_json(sqlite3_stmt* st, RowShape shape, const AuditTextFn& audit_text, std::string& audit,
                     std::string& out, PageSliceParts parts) {
    for (const auto& c : page_columns(shape)) {
        if (!wanted(c, parts)) continue;
        out += c.key;
        if (c.type == PageColumn::text) {
            if (sqlite3_column_type(st, c.column) != SQLITE_TEXT) return false;
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c.column));
            const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, c.column));
            std::string_view text(p ? p : "", n);
            if (c.kind == PageFieldKind::audit) {
                audit.clear();
                audit_text(audit, text);
                text = audit;
            }
            if (!append_json_string(out, text)) return false;
        } else {
            if (sqlite3_column_type(st, c.column) != SQLITE_INTEGER) return false;
            const std::int64_t v = sqlite3_column_int64(st, c.column);
            if (c.type == PageColumn::int32 && (v < INT32_MIN || v > INT32_MAX)) return false;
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
DbResult<bool> append_rows_json(Statement& st, RowShape shape, const AuditTextFn& audit_text, std::string& out,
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
        if (!append_row_json(st.raw(), shape, audit_text, audit, out, parts)) {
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
DbResult<Statement> slice_statement(Connection& conn, std::int64_t task_id, std::int64_t offset, std::int64_t limit,
                                   std::optional<std::string_view> url) {
    auto st = conn.cached(fmt::format("SELECT {} FROM crawl_pages WHERE task_id = ?1{} ORDER BY id ASC LIMIT ?2 OFFSET ?3",
                                      selected_columns(), url ? " AND url = ?4" : ""));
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

// One field of the crawl record into its stored form in `p`: by the record field's name, into the
// row's field of that name, or the word count kept beside the row.
template <class Field, class Value>
void store_field(CrawlPageInsert& p, const Field& from, const Value& value) {
    bool stored = false;
    for_each_field(kPageRowFields, [&](const auto& to) {
        if (to.name != from.name) return;
        auto& target = p.*to.member;
        using Target = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<Value, std::string> && std::is_same_v<Target, std::string>) {
            target = from.kind == PageFieldKind::address ? net::without_userinfo(value) : value;
        } else if constexpr (std::is_same_v<Value, std::vector<std::string>> && std::is_same_v<Target, std::string>) {
            std::vector<std::string> stripped;
            target.clear();
            append_json(target, stored_addresses(value, stripped));
        } else if constexpr (std::is_same_v<Value, std::vector<AuditFinding>> && std::is_same_v<Target, std::string>) {
            target.clear();
            append_json(target, value);
        } else if constexpr (std::is_integral_v<Value> && std::is_integral_v<Target>) {
            target = static_cast<Target>(value);
        }
        stored = true;
    });
    if constexpr (std::is_integral_v<Value>)
        if (!stored && from.name == "word_count") p.word_count = value;
}

}  // namespace

CrawlPageInsert make_page_insert(std::int64_t task_id, const CrawlResult& page, std::string html) {
    CrawlPageInsert p;
    p.task_id = task_id;
    for_each_field(kCrawlResultFields, [&](const auto& from) { store_field(p, from, page.*from.member); });
    p.html = std::move(html);
    return p;
}

DbResult<std::int64_t> insert_task(Connection& conn, std::string_view base_url) {
    auto st = conn.cached("INSERT INTO crawl_tasks (base_url, created_at, page_count) VALUES (?1, ?2, 0)");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(net::without_userinfo(base_url), now_unix_string()); !r) return fail(r.error());
    if (auto r = st->run(); !r) return fail(r.error());
    return conn.last_insert_rowid();
}

DbResult<bool> task_exists(Connection& conn, std::int64_t task_id) {
    auto n = query_int64(conn, "SELECT COUNT(*) FROM crawl_tasks WHERE id = ?1", task_id);
    if (!n) return fail(n.error());
    return *n > 0;
}

DbResult<std::vector<std::string>> task_page_urls(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached("SELECT url FROM crawl_pages WHERE task_id = ?1");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_rows_lenient<std::string>(*st, [](const Statement& s) { return s.text(0); });
}

DbResult<std::vector<std::pair<std::string, std::string>>> failed_task_pages(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached("SELECT url, parent_url FROM crawl_pages WHERE task_id = ?1 AND status_code = 0 ORDER BY id");
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_rows_strict<std::pair<std::string, std::string>>(
        *st, [](const Statement& s) -> Result<std::pair<std::string, std::string>> {
            auto url = s.text(0);
            if (!url) return fail(url.error());
            auto parent = s.text(1);
            if (!parent) return fail(parent.error());
            return std::pair{std::move(*url), std::move(*parent)};
        });
}

DbResult<void> for_each_task_page(Connection& conn, std::int64_t task_id, bool links, const StoredPageFn& row) {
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
        if (!url) return fail(url.error());
        if (!links) {
            row(*url, kNone);
            continue;
        }
        auto list = st->text(1);
        if (!list) return fail(list.error());
        row(*url, *list);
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
        auto it = std::find_if(by_error.begin(), by_error.end(), [&](const auto& e) { return e.first == f.error.text; });
        if (it == by_error.end())
            by_error.emplace_back(f.error.text, 1);
        else
            ++it->second;
    }
    std::vector<std::string> lines;
    for (const auto& [error, count] : by_error)
        lines.push_back(fmt::format("ERROR: insert_pages_batch 失败，{} 条页面未落盘: {}", count, error));
    return lines;
}

DbResult<void> set_task_finished(Connection& conn, std::int64_t task_id, bool finished) {
    auto st = conn.cached("UPDATE crawl_tasks SET finished = ?1 WHERE id = ?2");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(finished, task_id); !r) return r;
    return st->run();
}

DbResult<void> refresh_task_page_count(Connection& conn, std::int64_t task_id) {
    auto count = count_task_pages(conn, task_id);
    if (!count) return fail(count.error());
    auto st = conn.cached("UPDATE crawl_tasks SET page_count = ?1 WHERE id = ?2");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(*count, task_id); !r) return r;
    if (auto r = st->run(); !r) return r;
    (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return ok();
}

DbResult<std::vector<CrawlPageRow>> task_pages(Connection& conn, std::int64_t task_id) {
    auto st = conn.cached(fmt::format("SELECT {} FROM crawl_pages WHERE task_id = ?1 ORDER BY id ASC", selected_columns()));
    if (!st) return fail(st.error());
    if (auto r = st->bind(1, task_id); !r) return fail(r.error());
    return read_pages(*st);
}

DbResult<std::vector<CrawlPageRow>> task_pages_slice(Connection& conn, std::int64_t task_id, std::int64_t offset,
                                                   std::int64_t limit, std::optional<std::string_view> url) {
    auto st = slice_statement(conn, task_id, offset, limit, url);
    if (!st) return fail(st.error());
    return read_pages(*st);
}

DbResult<void> append_task_pages_json(Connection& conn, std::int64_t task_id, const AuditTextFn& audit_text,
                                    std::string& out, std::size_t expected_rows) {
    {
        auto st = conn.cached(fmt::format("SELECT {} FROM crawl_pages WHERE task_id = ?1 ORDER BY id ASC", selected_columns()));
        if (!st) return fail(st.error());
        if (auto r = st->bind(1, task_id); !r) return fail(r.error());
        auto written = append_rows_json(*st, RowShape::fields, audit_text, out, expected_rows);
        if (!written) return fail(written.error());
        if (*written) return ok();
    }
    auto rows = task_pages(conn, task_id);  // answers the unreadable row's error
    if (!rows) return fail(rows.error());
    for (auto& row : *rows) row.seo_audit = audit_texts_json(row.seo_audit, audit_text);
    out += dump_json(json(*rows));
    return ok();
}

DbResult<void> append_task_graph_json(Connection& conn, std::int64_t task_id, std::string& out) {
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

DbResult<void> append_task_pages_slice_json(Connection& conn, std::int64_t task_id, std::int64_t offset,
                                          std::int64_t limit, const AuditTextFn& audit_text, std::string& out,
                                          std::size_t expected_rows, std::optional<std::string_view> url,
                                          PageSliceParts parts) {
    {
        auto st = slice_statement(conn, task_id, offset, limit, url);
        if (!st) return fail(st.error());
        auto written = append_rows_json(*st, RowShape::sorted_keys, audit_text, out, expected_rows, parts);
        if (!written) return fail(written.error());
        if (*written) return ok();
    }
    auto rows = task_pages_slice(conn, task_id, offset, limit, url);  // answers the unreadable row's error
    if (!rows) return fail(rows.error());
    json objects = json::array();
    for (auto& row : *rows) {
        row.seo_audit = audit_texts_json(row.seo_audit, audit_text);
        json object = crawl_page_row_to_json(row);
        for_each_field(kPageRowFields, [&](const auto& field) {
            if ((field.kind == PageFieldKind::audit && !parts.audit) ||
                (field.kind == PageFieldKind::addresses && !parts.lists))
                object.erase(std::string(field.name));
        });
        objects.push_back(std::move(object));
    }
    out += dump_json(objects);
    return ok();
}

DbResult<std::int64_t> count_task_pages(Connection& conn, std::int64_t task_id, std::optional<std::string_view> url) {
    if (!url) return query_int64(conn, "SELECT COUNT(*) FROM crawl_pages WHERE task_id = ?1", task_id);
    auto st = conn.cached("SELECT COUNT(*) FROM crawl_pages WHERE task_id = ?1 AND url = ?2");
    if (!st) return fail(st.error());
    if (auto r = st->bind_all(task_id, *url); !r) return fail(r.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("query returned no rows");
    return st->int64(0);
}

DbResult<TaskSummary> task_summary(Connection& conn, std::int64_t task_id) {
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

DbResult<std::int64_t> count_task_external_links(Connection& conn, std::int64_t task_id) {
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

DbResult<std::vector<CrawlTask>> list_crawl_history(Connection& conn) {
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

DbResult<void> delete_task(Connection& conn, std::int64_t task_id) {
    {
        auto st = conn.cached("DELETE FROM crawl_tasks WHERE id = ?1");
        if (!st) return fail(st.error());
        if (auto r = st->bind(1, task_id); !r) return r;
        if (auto r = st->run(); !r) return r;
    }
    vacuum_free_pages(conn);
    return ok();
}

DbResult<void> delete_all_history(Connection& conn) {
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
