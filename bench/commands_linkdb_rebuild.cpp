// Rebuilds the link database of a crawl with 600,000 external links (6,000 pages of 100 links)
// through the rebuild_link_db command while other commands keep using the database, and prints
// the longest wait of a small read and of a small write on the main connection meanwhile (they
// run every 20 ms, as a user's clicks and the interface's refreshes would).
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/linkdb.hpp"
#include "database/crawl_queries.hpp"
#include "database/linkdb_queries.hpp"
#include "linkdb_stored_pages.hpp"

using namespace tessaloom;
using namespace tessaloom::database;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 6'000;
constexpr int kLinksPerPage = 100;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    auto db = std::make_shared<DbState>((dir / "crawler.db").string());
    std::int64_t task = 0;
    {
        auto conn = db->conn();
        if (!conn) return 1;
        task = bench_linkdb::store_linked_pages(*conn, kPages, kLinksPerPage);
    }
    db->wait_for_checkpoints();

    std::atomic<bool> done = false;
    double worst_read = 0, worst_write = 0;
    int rounds = 0;
    std::thread others([&] {
        while (!done) {
            auto t0 = Clock::now();
            {
                auto conn = db->conn();
                (void)query_int64(*conn, "SELECT COUNT(*) FROM crawl_tasks WHERE id >= ?1", 0);
            }
            worst_read = std::max(worst_read, ms_since(t0));
            t0 = Clock::now();
            {
                auto conn = db->conn();
                (void)upsert_keyword_metric(*conn, fmt::format("kw{}", rounds % 10), rounds, 1, "bench");
            }
            worst_write = std::max(worst_write, ms_since(t0));
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto t0 = Clock::now();
    auto r = commands::rebuild_link_db(db, task, std::nullopt);
    const double rebuild = ms_since(t0);
    done = true;
    others.join();
    if (!r) {
        fmt::print("rebuild failed: {}\n", r.error());
        return 1;
    }
    auto conn = db->conn();
    fmt::print("links stored:                      {}\n", backlink_summary(*conn, task).value().total);
    fmt::print("rebuild_link_db:                   {:.0f} ms\n", rebuild);
    fmt::print("longest wait of a read meanwhile:  {:.0f} ms ({} rounds)\n", worst_read, rounds);
    fmt::print("longest wait of a write meanwhile: {:.0f} ms\n", worst_write);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
