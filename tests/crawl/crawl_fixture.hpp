#pragma once
// Helpers of the crawl tests: a small site on a loopback server, a database in a temporary
// folder, and services that record every event instead of sending it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crawl/control.hpp"
#include "crawl/run.hpp"
#include "database/db_fixture.hpp"
#include "support/http_server.hpp"

namespace qv_test {

using namespace std::chrono_literals;
using tessaloom::json;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

/// Every event a crawl emitted, in order.
class EventLog {
public:
    tessaloom::crawl::EmitFn emitter() {
        return [this](std::string_view name, const json& payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(name), payload);
        };
    }
    std::vector<json> named(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (const auto& [n, p] : events_)
            if (n == name) out.push_back(p);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events_;
};

/// An HTML page whose body holds `words` filler words and one anchor per link.
inline std::string page_html(const std::vector<std::string>& links, int words = 20, std::string title = "Page") {
    std::string body;
    for (int i = 0; i < words; ++i) body += "word" + std::to_string(i % 50) + " ";
    for (const auto& l : links) body += "<a href=\"" + l + "\">link</a>\n";
    return "<!doctype html><html><head><title>" + title + "</title></head><body><p>" + body + "</p></body></html>";
}

struct CrawlFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<tessaloom::database::DbState> db;
    HttpServer server;
    EventLog events;
    tessaloom::crawl::RenderFn render;  // none unless a test sets one
    std::chrono::milliseconds request_timeout = 60s;
    std::chrono::milliseconds robots_timeout = 3s;
    std::chrono::milliseconds robots_retry_pause = 50ms;  // tests do not wait seconds on a robots.txt that fails
    std::size_t frontier_bytes = tessaloom::crawl::kFrontierBytes;

    CrawlFixture() {
        fs::create_directories(dir / "data");
        db = std::make_shared<tessaloom::database::DbState>((dir / "data" / "crawler.db").string());
        server.route("/robots.txt", [](const HttpRequest&) { return HttpResponse::status_only(404); });
    }

    /// Serves `path` as a page linking to `links`.
    void page(const std::string& path, std::vector<std::string> links, int words = 20) {
        server.route(path, [links = std::move(links), words](const HttpRequest&) {
            return HttpResponse::html(page_html(links, words));
        });
    }

    tessaloom::crawl::CrawlServices services() {
        return {.emit = events.emitter(),
                .db = db,
                .render = render,
                .request_timeout = request_timeout,
                .robots_timeout = robots_timeout,
                .robots_retry_pause = robots_retry_pause,

                .frontier_bytes = frontier_bytes};
    }

    tessaloom::crawl::CrawlArgs args(const std::string& path = "/") {
        tessaloom::crawl::CrawlArgs a;
        a.url = server.url(path);
        return a;
    }

    /// Resolves the arguments and runs the crawl, as the command does.
    static tessaloom::Result<std::shared_ptr<tessaloom::crawl::ResultStore>> resolve_and_run(
        const tessaloom::crawl::CrawlServices& s, const tessaloom::crawl::CrawlArgs& a) {
        auto settings = tessaloom::crawl::resolve_settings(a);
        if (!settings) return tessaloom::fail(std::move(settings.error()));
        return tessaloom::crawl::run_crawl(s, std::move(*settings));
    }

    /// Runs a crawl to its end (failing the test after 60 s) and answers its records.
    tessaloom::Result<std::vector<tessaloom::CrawlResult>> crawl(const tessaloom::crawl::CrawlArgs& a) {
        auto s = services();
        auto f = std::async(std::launch::async, [s, a] { return resolve_and_run(s, a); });
        if (f.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "crawl did not end";
            std::abort();
        }
        auto r = f.get();
        if (!r) return tessaloom::fail(r.error());
        return (*r)->take();
    }

    std::int64_t stored_pages(std::int64_t task_id = -1) {
        auto conn = db->conn();
        std::string sql = "SELECT COUNT(*) FROM crawl_pages";
        if (task_id >= 0) sql += " WHERE task_id = " + std::to_string(task_id);
        return scalar(*conn, sql);
    }
    std::int64_t count_rows(const std::string& sql) {
        auto conn = db->conn();
        return scalar(*conn, sql);
    }
    std::int64_t newest_task() { return count_rows("SELECT MAX(id) FROM crawl_tasks"); }
    /// 1 when the task's last crawl ran to its end, 0 when it stopped short.
    std::int64_t finished(std::int64_t task) {
        return count_rows("SELECT finished FROM crawl_tasks WHERE id = " + std::to_string(task));
    }
};

/// The URLs of some records, sorted.
inline std::vector<std::string> urls_of(const std::vector<tessaloom::CrawlResult>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.url);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qv_test
