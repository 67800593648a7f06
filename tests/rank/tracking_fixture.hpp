/*
 * Sets up everything a rank check touches, so that tests run it from request to stored row without
 * leaving the machine. A test first chooses the page with serve and inserts a keyword with track,
 * then runs the check and reads the outcome back through listed and history. The page builders
 * write the markup that the real parsers look for, so parsing is exercised too. The constructor
 * redirects process-wide hooks for the clock and the engine addresses to this object, and the
 * destructor puts them back; two fixtures must therefore not be alive at once.
 */
#pragma once
// Rank tracking tests: a fake search engine on loopback that both engines' addresses point at,
// a database in a temporary folder, a settable clock and an event recorder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "database/db_state.hpp"
#include "database/tracking_queries.hpp"
#include "rank/search_engines.hpp"
#include "rank/tracking.hpp"
#include "support/http_server.hpp"

namespace qv_test {

namespace fs = std::filesystem;
using tessaloom::json;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

using Results = std::vector<std::pair<std::string, std::string>>;  // url, title

/// A Bing results page: one "li.b_algo" per result.
inline std::string bing_page(const Results& results) {
    // Addresses and titles go in unescaped, so a caller who wants an ampersand in a title writes
    // the entity. The order of the list is the order of rank.
    std::string html = "<!doctype html><html><body><ol id=\"b_results\">";
    for (std::size_t i = 0; i < results.size(); ++i)
        html += "<li class=\"b_algo\"><h2><a href=\"" + results[i].first + "\">" + results[i].second +
                "</a></h2><div class=\"b_caption\"><p>Snippet " + std::to_string(i + 1) + "</p></div></li>";
    return html + "</ol></body></html>";
}

/// A Google results page: one result anchor with its heading per result.
inline std::string google_page(const Results& results) {
    // The "jsname" value marks the link as a result of the current layout, and the snippet block
    // sits close enough to the link for the parser's search through its ancestors to reach it.
    std::string html = "<!doctype html><html><body><div id=\"rso\">";
    for (std::size_t i = 0; i < results.size(); ++i)
        html += "<div class=\"MjjYud\"><div><a jsname=\"UWckNb\" href=\"" + results[i].first + "\"><h3>" +
                results[i].second + "</h3></a></div><div class=\"VwiC3b\">Snippet " + std::to_string(i + 1) +
                "</div></div>";
    return html + "</div></body></html>";
}

// Served with status 200, this page can be recognised as a failure only because no results are
// parsed from it.
inline const char* kRobotCheck = "<!doctype html><html><body><form>Please verify you are a human</form></body></html>";

/// Every event sent, in order.
class Events {
public:
    // The returned function keeps a pointer to this recorder, which must outlive every use of it.
    tessaloom::rank::EmitFn emitter() {
        return [this](std::string_view name, const json& payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(name), payload);
        };
    }
    // Returns a copy made under the lock, so a test can walk through it while more events arrive.
    std::vector<std::pair<std::string, json>> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& e : events_) n += e.first == name;
        return n;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events_;
};

struct TrackingFixture : ::testing::Test {
    fs::path dir = [] {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer. The
        // path is copied out before that buffer goes away.
        std::string t = (fs::temp_directory_path() / "qv-tracking-XXXXXX").string();
        return fs::path(::mkdtemp(t.data()));
    }();
    // Must be declared after the folder: members are built in order of declaration, and the
    // database path uses it.
    tessaloom::database::DbState db{(dir / "crawler.db").string()};
    HttpServer engine;
    Events events;
    std::int64_t now = 1'700'000'000;

    TrackingFixture() {
        // The function reads the member at each call, so a test moves time simply by assigning to
        // it.
        tessaloom::set_clock_for_tests([this] { return now; });
        tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kBingSearch.name, engine.origin());
        tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kGoogleSearch.name, engine.origin());
    }
    // The clock function points into this fixture, so it has to be taken out before the object is
    // gone.
    ~TrackingFixture() override {
        tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kBingSearch.name, "");
        tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kGoogleSearch.name, "");
        tessaloom::set_clock_for_tests({});
        // With an error code the removal reports a problem instead of throwing, which would end
        // the process from a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /// Serves the same results page for every search.
    void serve(std::string html, int status = 200) {
        engine.route("/search", [html = std::move(html), status](const HttpRequest&) {
            auto r = HttpResponse::html(html);
            r.status = status;
            return r;
        });
    }

    std::int64_t track(const char* keyword, const char* engine_name = "google", const char* frequency = "daily",
                       const char* target = "example.com") {
        auto conn = db.conn();
        // The insert takes the target before the frequency, the reverse of this helper's
        // parameters. A failed insert makes value() throw, so the test stops there.
        return tessaloom::database::insert_tracked_keyword(*conn, keyword, engine_name, target, frequency).value();
    }

    tessaloom::database::TrackedKeyword listed(std::int64_t id) {
        auto conn = db.conn();
        const auto all = tessaloom::database::list_tracked_keywords(*conn).value();
        for (const auto& k : all)
            if (k.id == id) return k;
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty row returned.
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }

    std::vector<tessaloom::database::RankSnapshot> history(std::int64_t id) {
        auto conn = db.conn();
        return tessaloom::database::rank_history_since(*conn, id, 30).value();
    }

    void sql(const std::string& text) {
        auto conn = db.conn();
        // A failed statement ends only this helper; the calling test goes on, marked as failed.
        ASSERT_TRUE(conn->exec(text)) << text;
    }
};

}  // namespace qv_test
