// Core Web Vitals measured in real hidden windows of the platform (GTK + WebKitGTK under Xvfb),
// of pages served on loopback. The program's main loop runs on the main thread, as in the
// application; the tests run beside it.
#include <gtk/gtk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "crawl/capture.hpp"
#include "database/linkdb_queries.hpp"
#include "gsc/web_vitals.hpp"
#include "platform/app.hpp"
#include "platform/main_thread.hpp"
#include "support/http_server.hpp"
#include "e2e/windowed_main.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using ::testing::StartsWith;

platform::AppHandle g_app;

// A page that paints text and an image, shifts its layout once and reports which page it is.
std::string page(const std::string& name, const std::string& extra = "") {
    return R"(<!doctype html><html><head><title>)" + name + R"(</title></head><body>
<h1>)" + name + R"(</h1><p>Some text that paints at once, long enough to be the largest thing on the page for a
while. Some text that paints at once, long enough to be the largest thing on the page.</p>
<div id="late"></div>
<script>setTimeout(function () { document.getElementById('late').style.height = '200px'; }, 300);</script>
)" + extra + "</body></html>";
}

struct Measured : ::testing::Test {
    HttpServer server;
    void SetUp() override {
        server.route("/a", [](const HttpRequest&) { return HttpResponse::html(page("A")); });
        server.route("/b", [](const HttpRequest&) { return HttpResponse::html(page("B")); });
        server.route("/hang", [this](const HttpRequest&) {
            server.sleep(60s);  // no document ever arrives
            return HttpResponse::html("late");
        });
    }
    void TearDown() override { server.stop(); }

    static std::string next_label(std::string_view prefix) {
        // The counter's next number is one above the value a call takes now.
        return std::string(prefix) + std::to_string(crawl::next_window_number() + 1);
    }
    static bool window_gone(const std::string& label) {
        for (int i = 0; i < 100 && g_app.find_window(label); ++i) std::this_thread::sleep_for(20ms);
        return !g_app.find_window(label);
    }
};

TEST_F(Measured, APageIsMeasuredAfterItsProbeReportsAndItsWindowCloses) {
    std::string label = next_label("perf-");
    auto started = std::chrono::steady_clock::now();
    auto perf = gsc::measure_page(g_app, server.url("/a"));
    ASSERT_TRUE(perf) << perf.error();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2500ms) << "the probe reports after 2.5 s";
    EXPECT_EQ(perf->url, server.url("/a"));
    EXPECT_GT(perf->fcp, 0);
    EXPECT_GT(perf->load, 0);
    EXPECT_GE(perf->ttfb, 0);
    EXPECT_GE(perf->cls, 0);
    EXPECT_EQ(perf->score, gsc::cwv_rating(perf->lcp));
    EXPECT_GT(perf->checked_at, 1700000000);
    EXPECT_TRUE(window_gone(label));
    std::printf("measured %s: ttfb %.1f fcp %.1f lcp %.1f cls %.3f inp %.1f load %.1f (%s)\n", perf->url.c_str(),
                perf->ttfb, perf->fcp, perf->lcp, perf->cls, perf->inp, perf->load, perf->score.c_str());
}

TEST_F(Measured, APageCannotReportFiguresOfItsOwn) {
    // The page knows the sentinel host and the fragment but not the window's token.
    server.route("/forger", [](const HttpRequest&) {
        return HttpResponse::html(page("F", R"(<script>
var fake = encodeURIComponent(JSON.stringify({ttfb: 1, fcp: 1, lcp: 1, cls: 0, inp: 0, load: 1}));
setTimeout(function () { location.href = 'http://perf-capture.invalid/#data=' + fake; }, 200);
setTimeout(function () { location.href = 'http://perf-capture.invalid/#data=' + fake + '&token=' + (window.__cwv ? 'x' : 'y'); }, 400);
</script>)"));
    });
    auto perf = gsc::measure_page(g_app, server.url("/forger"));
    ASSERT_TRUE(perf) << perf.error();
    EXPECT_NE(perf->load, 1) << "the page's own report was not taken";
    EXPECT_GT(perf->load, 0);
}

TEST_F(Measured, FailuresCloseTheWindow) {
    std::string label = next_label("perf-");
    auto hung = gsc::measure_page(g_app, server.url("/hang"), {}, 3s);
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "性能测量超时（" + server.url("/hang") + " 在 20s 内未返回指标）");
    EXPECT_TRUE(window_gone(label));

    auto before = crawl::next_window_number();
    auto bad = gsc::measure_page(g_app, "not a url");
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), StartsWith("URL 解析失败: "));
    EXPECT_EQ(crawl::next_window_number(), before + 2) << "a number of the counter was used";
}

TEST_F(Measured, TwoMeasurementsAtOnceKeepTheirOwnReports) {
    server.route("/slow-a", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::html(page("A"));
        r.delay = 400ms;
        return r;
    });
    auto a = std::async(std::launch::async, [&] { return gsc::measure_page(g_app, server.url("/slow-a")); });
    auto b = std::async(std::launch::async, [&] { return gsc::measure_page(g_app, server.url("/b")); });
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra) << ra.error();
    ASSERT_TRUE(rb) << rb.error();
    EXPECT_EQ(ra->url, server.url("/slow-a"));
    EXPECT_EQ(rb->url, server.url("/b"));
    EXPECT_GT(ra->ttfb, rb->ttfb) << "the slow page's own time to first byte";
}

TEST_F(Measured, ABatchGoesThroughItsPagesInOneWindowAndLeavesOutAPageWithoutReport) {
    std::string label = next_label("perf-batch-");
    auto perfs = gsc::measure_pages(g_app, {server.url("/a"), server.url("/hang"), server.url("/b")}, {}, 8s);
    ASSERT_TRUE(perfs) << perfs.error();
    ASSERT_EQ(perfs->size(), 2u);
    EXPECT_EQ((*perfs)[0].url, server.url("/a"));
    EXPECT_EQ((*perfs)[1].url, server.url("/b"));
    EXPECT_GT((*perfs)[1].fcp, 0);
    EXPECT_TRUE(window_gone(label));

    auto none = gsc::measure_pages(g_app, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(Measured, MeasurementsStoreUnderATaskOneRowPerPage) {
    auto dir = fs::temp_directory_path() / ("qv-perf-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto db = std::make_shared<database::DbState>((dir / "crawler.db").string());

    auto first = gsc::measure_page(g_app, server.url("/a"), gsc::store_in_task(db, 7));
    ASSERT_TRUE(first) << first.error();
    auto second = gsc::measure_pages(g_app, {server.url("/a"), server.url("/b")}, gsc::store_in_task(db, 7));
    ASSERT_TRUE(second) << second.error();
    ASSERT_EQ(second->size(), 2u);

    auto conn = db->conn();
    ASSERT_TRUE(conn);
    auto rows = database::list_page_perf(*conn, 7);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 2u) << "the page measured twice keeps one row";
    for (const auto& row : *rows) {
        const auto& latest = row.url == server.url("/a") ? (*second)[0] : (*second)[1];
        EXPECT_EQ(json(row).dump(), json(latest).dump());
    }
    EXPECT_TRUE(database::list_page_perf(*conn, 0)->empty());
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return tessaloom::testing::run_windowed_tests(argc, argv, "perf-measure-test", g_app); }
