// Rebuilds the link database of a task with 1,000,000 external links (10,000 pages of 100 links)
// and compares the one-transaction rebuild with storing the same rows one autocommit at a time.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "database/crawl_queries.hpp"
#include "database/db_state.hpp"
#include "database/linkdb_queries.hpp"
#include "linkdb_stored_pages.hpp"

using namespace tessaloom;
using namespace tessaloom::database;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 10'000;
constexpr int kLinksPerPage = 100;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The same rows as rebuild_backlinks, but every insert commits on its own. The pages are read
// first: inserting while a read is still open on the connection cannot wait for the write lock.
std::int64_t rebuild_with_autocommits(Connection& conn, std::int64_t task) {
    (void)conn.exec(fmt::format("DELETE FROM backlinks WHERE task_id = {}", task));
    std::vector<std::pair<std::string, std::string>> pages;
    {
        // The statement lives only in this inner block, so the read is closed before the first
        // insert. A failed step counts as false here and ends the loop just as the last row does.
        auto st = conn.prepare("SELECT url, external_links FROM crawl_pages WHERE task_id = ?1");
        (void)st->bind(1, task);
        while (st->step().value_or(false)) pages.emplace_back(st->text(0).value(), st->text(1).value());
    }
    // Prepared once and reused for all rows. The anchor is a fixed empty text, so six values are
    // bound for seven columns.
    auto insert = conn.prepare(
        "INSERT INTO backlinks (task_id, from_url, from_domain, to_url, to_domain, anchor, first_seen) "
        "VALUES (?1,?2,?3,?4,?5,'',?6)");
    std::int64_t rows = 0;
    for (const auto& [from, links_text] : pages) {
        const std::string from_domain = url_domain(from);
        for (const auto& l : nlohmann::json::parse(links_text, nullptr, false)) {
            const auto& to = l.get_ref<const std::string&>();
            // A statement that has run must be reset before it takes new values, so this comes
            // ahead of bind_all on every pass.
            insert->reset();
            (void)insert->bind_all(task, from, from_domain, to, url_domain(to), now_unix());
            // This function opens no transaction, so each successful run commits by itself. A
            // failed insert is printed and left out of the count, which keeps the printed rate to
            // rows really stored.
            if (auto r = insert->run())
                ++rows;
            else
                fmt::print("autocommit insert failed: {}\n", r.error());
        }
    }
    return rows;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, which is why the template is a writable
    // string and not a literal.
    const fs::path dir = ::mkdtemp(tmpl.data());
    DbState db((dir / "crawler.db").string());
    auto conn = db.conn();
    if (!conn) return 1;
    const std::int64_t task = bench_linkdb::store_linked_pages(*conn, kPages, kLinksPerPage);
    db.wait_for_checkpoints();

    auto t0 = Clock::now();
    auto r = rebuild_backlinks(*conn, task);
    const double one_tx = seconds_since(t0);
    if (!r) {
        fmt::print("rebuild failed: {}\n", r.error());
        return 1;
    }
    const auto summary = backlink_summary(*conn, task).value();
    fmt::print("links stored:                 {} ({} target domains)\n", summary.total, summary.domains);
    fmt::print("rebuild_backlinks (one transaction): {:.2f} s ({:.0f} links/s)\n", one_tx, summary.total / one_tx);

    // Both rebuilds work on the same task; the second first deletes the rows the first left, and
    // that DELETE is inside its timed span.
    t0 = Clock::now();
    const std::int64_t rows = rebuild_with_autocommits(*conn, task);
    const double autocommit = seconds_since(t0);
    // The factor divides elapsed times, not rates: 2 s against 30 s prints 15.0x.
    fmt::print("one autocommit per link:      {:.2f} s ({:.0f} links/s) for {} links — {:.1f}x slower\n", autocommit,
               rows / autocommit, rows, autocommit / one_tx);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
