// Stores 100,000 page records in the crawl's batches of 100 through DbState, the way the page
// writer does, and prints rows per second and how long the main lock is held per batch: once
// with full records (40 internal links, 25 audit results with texts and hints: about 13 KiB of
// text per page) and once with light ones (short audit texts, few links: about 3 KiB).
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/crawl_queries.hpp"
#include "database/db_state.hpp"

using namespace tessaloom;
using namespace tessaloom::database;
using Clock = std::chrono::steady_clock;

namespace {

// Adds user and system time over all threads of the process, so work done off the calling thread
// is included; the microsecond parts are summed before being scaled to seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// kPages has to be a multiple of kBatch: the batch count is an integer division, 100,000 / 100 =
// 1,000, and a remainder would not be generated.
constexpr int kPages = 100'000;
constexpr int kBatch = 100;

CrawlPageInsert make_page(std::int64_t task, int i, bool full) {
    CrawlResult r;
    // The number i in the path makes each address unique while i % 97 spreads them over 97
    // sections: page 100 becomes section-3/article-100.html.
    r.url = fmt::format("https://bench.test/section-{}/article-{}.html", i % 97, i);
    r.status_code = i % 50 == 0 ? 404 : 200;
    r.title = fmt::format("Article {} — a reasonably long page title for a benchmark", i);
    r.keywords = "seo, crawler, benchmark";
    r.meta_description = std::string(150, 'd');
    const int internal = full ? 40 : 10, description = full ? 120 : 30, hint = full ? 200 : 20;
    for (int k = 0; k < internal; ++k) r.internal_links.push_back(fmt::format("https://bench.test/section-{}/article-{}.html", k, i + k));
    for (int k = 0; k < 10; ++k) r.external_links.push_back(fmt::format("https://ext{}.example/path/{}", k, i));
    for (int k = 0; k < 6; ++k) r.js_files.push_back(fmt::format("https://bench.test/static/app-{}.js", k));
    for (int k = 0; k < 3; ++k) r.css_files.push_back(fmt::format("https://bench.test/static/style-{}.css", k));
    r.parent_url = "https://bench.test/";
    for (int k = 0; k < 25; ++k)
        r.seo_audit.push_back(AuditFinding{static_cast<std::uint8_t>(k + 1), 0, {std::to_string(description), std::to_string(hint)}, {}});
    r.h1 = "Heading";
    r.h2 = "Sub one | Sub two | Sub three";
    r.content_type = "text/html; charset=utf-8";
    r.page_size = 60'000;
    r.word_count = 900;
    auto p = make_page_insert(task, r, "");
    // Sets a fingerprint that differs for each page: multiplying by an odd constant modulo 2^64
    // maps distinct i + 1 to distinct values. The arithmetic is unsigned because its wrap-around
    // is defined.
    p.simhash = static_cast<std::int64_t>(0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1));
    return p;
}

void run(bool full) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    {
        // The enclosing block destroys db before the directory that holds its files is removed.
        DbState db((dir / "crawler.db").string());
        std::int64_t task = 0;
        {
            // This hold ends with its block, so the batches below can each take the connection for
            // themselves.
            auto conn = db.conn();
            if (!conn) return;
            task = insert_task(*conn, "https://bench.test/").value();
        }
        // All records are built before the clock starts, so the timings cover storing alone, at
        // the price of keeping 100,000 records in memory.
        std::vector<std::vector<CrawlPageInsert>> batches;
        std::size_t bytes = 0;
        for (int b = 0; b < kPages / kBatch; ++b) {
            auto& batch = batches.emplace_back();
            for (int i = 0; i < kBatch; ++i) {
                batch.push_back(make_page(task, b * kBatch + i, full));
                const auto& p = batch.back();
                bytes += p.seo_audit.size() + p.internal_links.size() + p.external_links.size() + p.js_files.size() +
                         p.css_files.size() + p.title.size() + p.meta_description.size() + p.url.size();
            }
        }

        std::vector<double> hold_ms;
        std::size_t stored = 0;
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        for (const auto& batch : batches) {
            auto conn = db.conn();  // the page writer's hold: from taking the lock to releasing it
            // The sample starts once the connection is in hand: time spent waiting for it shows up
            // in the total but not in hold_ms.
            const auto t0 = Clock::now();
            stored += insert_pages_batch(*conn, batch).stored;
            hold_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = cpu_seconds() - cpu_start;
        std::sort(hold_ms.begin(), hold_ms.end());

        fmt::print("{} records: {} of {} pages stored, {:.1f} KiB of text per page\n", full ? "full" : "light", stored,
                   kPages, bytes / 1024.0 / kPages);
        fmt::print("  total time:               {:.2f} s ({:.2f} s of it on the CPU)\n", secs, cpu);
        fmt::print("  rows per second:          {:.0f}\n", stored / secs);
        // hold_ms is sorted by now, so positions pick the percentiles: with 1,000 batches the
        // median is index 500, p99 index 990 and the longest index 999.
        fmt::print("  main lock held per batch: median {:.2f} ms, p99 {:.2f} ms, longest {:.2f} ms\n",
                   hold_ms[hold_ms.size() / 2], hold_ms[hold_ms.size() * 99 / 100], hold_ms.back());
        // Measured before the wait below and while the database is still open, since closing the
        // last connection normally removes the log file.
        fmt::print("  write-ahead log at the end: {:.1f} MiB\n", fs::file_size(dir / "crawler.db-wal") / 1048576.0);
        db.wait_for_checkpoints();
        fmt::print("  database file:            {:.0f} MiB\n", fs::file_size(dir / "crawler.db") / 1048576.0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

int main() {
    run(true);
    run(false);
}
