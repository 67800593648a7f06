// Reopening a large stored crawl the way the crawl workbench does: get_crawl_task_pages_paged in
// slices of 2,000 rows until the total is reached. The crawl holds 100,000 pages made from a real
// parse of a generated 50 KB page (its 25-check audit, links, scripts and style sheets), each
// under its own URL (about 20 KB of answer per page). Prints the time of all slices together, the
// slowest slice and the size of the answers; what skipping to the far end of the task costs (one
// row at the first and at the last offset); then one get_crawl_task_pages call for the whole task.
//
//   build/<dir>/bench/bench_commands_pages_paged [pages]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "html_generated_page.hpp"
#include "commands/history.hpp"
#include "crawl/page_parser.hpp"
#include "database/crawl_queries.hpp"
#include "database/db_state.hpp"

using namespace tessaloom;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSlice = 2000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Stores `pages` copies of one parsed page, each under its own URL, in the page writer's batches.
std::int64_t store_crawl(database::DbState& db, std::size_t pages) {
    const std::string html = bench_page::generated_page(50'000);
    const auto parsed = crawl::parse_page(html, "https://bench.test/", "https://bench.test/", 200,
                                          "text/html; charset=utf-8", {}, "https://bench.test", "https://www.bench.test",
                                          {"crawl", "audit"});
    std::int64_t task = 0;
    {
        auto conn = db.conn();
        if (!conn) return -1;
        task = database::insert_task(*conn, "https://bench.test/").value();
    }
    std::vector<database::CrawlPageInsert> batch;
    for (std::size_t i = 0; i < pages; ++i) {
        CrawlResult r = parsed.record;
        r.url = fmt::format("https://bench.test/section-{}/article-{}.html", i % 97, i);
        r.status_code = i % 50 == 0 ? 404 : 200;
        r.parent_url = "https://bench.test/";
        batch.push_back(database::make_page_insert(task, r, ""));
        if (batch.size() == 100 || i + 1 == pages) {
            auto conn = db.conn();
            database::insert_pages_batch(*conn, batch);
            batch.clear();
        }
    }
    return task;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t pages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
    std::string tmpl = (fs::temp_directory_path() / "qv-bench-paged-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    {
        auto db = std::make_shared<database::DbState>((dir / "crawler.db").string());
        const auto storing = Clock::now();
        const std::int64_t task = store_crawl(*db, pages);
        if (task < 0) {
            fmt::print(stderr, "the database could not be opened in {}\n", dir.string());
            return 1;
        }
        db->wait_for_checkpoints();
        fmt::print("stored {} pages in {:.1f} s; database file {:.0f} MiB\n", pages, seconds_since(storing),
                   static_cast<double>(fs::file_size(dir / "crawler.db")) / 1048576.0);

        // The workbench's loop: the next slice until the rows reach the total; every field, then
        // without the audits (a reopened crawl), then without the lists as well (the lean rows).
        const struct {
            const char* name;
            std::optional<bool> audit, lists;
        } forms[] = {{"every field", std::nullopt, std::nullopt}, {"no audits", false, std::nullopt}, {"no audits, no lists", false, false}};
        std::int64_t total = 1;
        for (const auto& form : forms) {
            std::vector<double> slice_ms;
            std::size_t bytes = 0;
            std::int64_t offset = 0;
            total = 1;
            const auto start = Clock::now();
            while (offset < total) {
                const auto t0 = Clock::now();
                auto answer = commands::get_crawl_task_pages_paged(db, task, offset, kSlice, std::nullopt, form.audit, form.lists);
                slice_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!answer) {
                    fmt::print(stderr, "get_crawl_task_pages_paged failed: {}\n", answer.error());
                    return 1;
                }
                bytes += answer->text.size();
                const auto at = answer->text.rfind("\"total\":");
                total = std::strtoll(answer->text.c_str() + at + 8, nullptr, 10);
                offset += kSlice;
            }
            const double all = seconds_since(start);
            fmt::print("get_crawl_task_pages_paged ({}), slices of {}: {} slices, {:.0f} MiB of answers\n", form.name,
                       kSlice, slice_ms.size(), static_cast<double>(bytes) / 1048576.0);
            fmt::print("  all slices:     {:.2f} s (target: under 3 s)\n", all);
            fmt::print("  first slice:    {:.1f} ms\n", slice_ms.front());
            fmt::print("  last slice:     {:.1f} ms\n", slice_ms.back());
            fmt::print("  slowest slice:  {:.1f} ms\n", *std::max_element(slice_ms.begin(), slice_ms.end()));
        }

        // What skipping costs: one row from the start and one from the far end of the task.
        for (const std::int64_t at : {std::int64_t{0}, total - 1}) {
            const auto t0 = Clock::now();
            (void)commands::get_crawl_task_pages_paged(db, task, at, 1);
            fmt::print("  one row at offset {}: {:.2f} ms\n", at,
                       std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }

        const auto whole = Clock::now();
        auto everything = commands::get_crawl_task_pages(db, task, std::nullopt);
        fmt::print("get_crawl_task_pages, whole task: {:.2f} s, {:.0f} MiB\n", seconds_since(whole),
                   everything ? static_cast<double>(everything->text.size()) / 1048576.0 : 0.0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
