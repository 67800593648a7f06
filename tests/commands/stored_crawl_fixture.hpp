#pragma once
// A real database filled by a real crawl: a small site on a loopback server is crawled through
// the crawl_url command, and the commands under test are then called through the dispatcher by
// name with JSON arguments, as the interface calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/json.hpp"
#include "database/db_state.hpp"
#include "database/sqlite.hpp"
#include "platform/app_core.hpp"
#include "support/http_server.hpp"

namespace qv_test {

namespace fs = std::filesystem;
using tessaloom::json;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

/// Calls a command through the dispatcher and waits for its one answer (asynchronous commands
/// answer from a runtime task).
inline tessaloom::platform::Answer call(const tessaloom::platform::AppHandle& app, const std::string& name,
                                        const json& args) {
    auto answered = std::make_shared<std::promise<tessaloom::platform::Answer>>();
    auto answer = answered->get_future();
    tessaloom::platform::Call c{name, args,
                                tessaloom::platform::Reply(name, [answered](tessaloom::platform::Answer a) {
                                    answered->set_value(std::move(a));
                                })};
    if (!tessaloom::app::invoke_handler(app, c)) {
        ADD_FAILURE() << name << " is not registered";
        return {false, "not registered"};
    }
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not answer";
        std::abort();
    }
    return answer.get();
}

/// The value of a call that must succeed (null JSON when it failed, with the failure reported).
inline json call_ok(const tessaloom::platform::AppHandle& app, const std::string& name, const json& args = json::object()) {
    const auto a = call(app, name, args);
    EXPECT_TRUE(a.ok) << name << " " << args.dump() << ": " << a.text;
    return a.ok ? json::parse(a.text) : json();
}

inline std::string call_error(const tessaloom::platform::AppHandle& app, const std::string& name, const json& args) {
    const auto a = call(app, name, args);
    EXPECT_FALSE(a.ok) << name << " " << args.dump() << " answered " << a.text;
    return a.text;
}

inline std::string page(const std::string& title, const std::vector<std::string>& links) {
    std::string body = "<p>Some words about " + title + " so that the page has a body.</p>";
    for (const auto& l : links) body += "<a href=\"" + l + "\">link</a>\n";
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

struct StoredCrawl : ::testing::Test {
    fs::path dir = [] {
        std::string t = (fs::temp_directory_path() / "qv-stored-crawl-XXXXXX").string();
        return fs::path(::mkdtemp(t.data()));
    }();
    std::shared_ptr<tessaloom::database::DbState> db =
        std::make_shared<tessaloom::database::DbState>((dir / "crawler.db").string());
    std::shared_ptr<tessaloom::platform::AppCore> core = [] {
        auto c = std::make_shared<tessaloom::platform::AppCore>();
        c->self = c;
        return c;
    }();
    tessaloom::platform::AppHandle app{core};
    HttpServer server;
    std::size_t last_records = 0;  // pages the last crawl answered
    json last_answer;

    StoredCrawl() {
        app.manage(db);
        server.route("/robots.txt", [](const HttpRequest&) { return HttpResponse::status_only(404); });
    }
    ~StoredCrawl() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void serve(const std::string& path, std::string title, std::vector<std::string> links, int status = 200) {
        server.route(path, [title = std::move(title), links = std::move(links), status](const HttpRequest&) {
            auto r = HttpResponse::html(page(title, links));
            r.status = status;
            return r;
        });
    }

    /// Crawls the site from `path` through crawl_url in the interface language `locale` and
    /// answers the id of the task it stored.
    std::int64_t crawl(const std::string& path = "/", const std::string& locale = "en-US") {
        const json records = call_ok(app, "crawl_url", {{"url", server.url(path)}, {"concurrency", 2}, {"locale", locale}});
        EXPECT_TRUE(records.is_array());
        last_records = records.size();
        last_answer = records;
        auto conn = db->conn();
        auto st = conn->prepare("SELECT MAX(id) FROM crawl_tasks");
        EXPECT_TRUE(st && st->step().value_or(false));
        return st->int64(0).value_or(-1);
    }

    /// Raw SQL on the main connection (to shape stored rows the crawl never writes).
    void sql(const std::string& text) {
        auto conn = db->conn();
        auto r = conn->exec(text);
        ASSERT_TRUE(r) << r.error() << "\n" << text;
    }
};

}  // namespace qv_test
