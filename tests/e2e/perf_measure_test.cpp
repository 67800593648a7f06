// Core Web Vitals of pages served on loopback, measured through the measurement commands in
// Chromium (run headless by the program) and, where Chromium is missing, in real hidden WebKit
// windows (GTK + WebKitGTK under Xvfb). The program's main loop runs on the main thread, as in the
// application; the tests run beside it.
#include <gtk/gtk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "base/log.hpp"
#include "commands/performance.hpp"
#include "database/linkdb_queries.hpp"
#include "e2e/windowed_main.hpp"
#include "platform/app.hpp"
#include "render/capture.hpp"
#include "support/http_server.hpp"
#include "vitals/chromium_vitals.hpp"
#include "vitals/web_vitals.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Shared by main, which hands it to run_windowed_tests, and by the tests, which pass it to the
// measurement calls and look windows up through it. It is a global because gtest builds the
// fixtures itself and leaves no way to hand them a value.
platform::AppHandle g_app;

// Serves twice: as the delay of the /photo.bmp response and, through count(), as the lower bound
// for LCP and load. The literal is in milliseconds, so count() gives 900 in the unit of the
// figures; a constant in seconds would quietly weaken those bounds to about 1.
constexpr auto kImageDelay = 900ms;

// A page that paints text at once, shifts its layout 300 ms later and shows a large photo-like
// image whose bytes arrive only after kImageDelay.
std::string page(const std::string& name, const std::string& extra = "") {
    // The image has its width and height set, so its space is reserved and its late arrival moves
    // nothing; the shift comes from the empty block above it growing to 200 px. `extra` goes in
    // last, after the image and the timer script, so a script passed there runs once both are in
    // the document.
    return R"(<!doctype html><html><head><title>)" + name + R"(</title></head><body style="margin:0">
<h1>)" + name + R"(</h1><p>Some text that paints at once, long enough to be the largest thing on the page for a
while. Some text that paints at once, long enough to be the largest thing on the page.</p>
<div id="late"></div>
<img src="/photo.bmp" width="480" height="360" alt="">
<script>setTimeout(function () { document.getElementById('late').style.height = '200px'; }, 300);</script>
)" + extra + "</body></html>";
}

// 480 × 360 pixels of noise: an image the browser counts as content (a flat colour would be
// taken for a placeholder and never be the largest contentful paint).
std::string noise_bitmap() {
    // A BMP row must fill a multiple of 4 bytes. 480 × 3 = 1440 already does, so the pixels need
    // no padding and take 1440 × 360 = 518400 bytes; another width could need padding here.
    const std::uint32_t width = 480, height = 360, row = width * 3, pixels = row * height;
    std::string bmp(54, '\0');
    // Writes the low `bytes` bytes of v at offset `at`, lowest first, as BMP stores its numbers:
    // 480 is 0x1E0 and becomes E0 01 00 00.
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B', bmp[1] = 'M';
    // The 54 bytes before the pixels are a 14-byte file header and a 40-byte info header. The file
    // size at offset 2 is therefore 54 + 518400 = 518454, and the pixels start at offset 54.
    put(2, 54 + pixels, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4), put(22, height, 4);
    put(26, 1, 2), put(28, 24, 2), put(34, pixels, 4);
    // The fixed seed gives the same picture on each run, so the paint figures do not vary with the
    // image content.
    std::mt19937 random(7);
    for (std::uint32_t i = 0; i < pixels; ++i) bmp.push_back(static_cast<char>(random() & 0xff));
    return bmp;
}

// The children this process has now (a measurement leaves none behind).
std::vector<std::string> children() {
    std::vector<std::string> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (std::string pid; in >> pid;) found.push_back(pid);
    }
    return found;
}

// Gives each test its own server and routes, and wraps the command so that a test needs only a
// URL. gtest makes a new object per test, so a route added in one test is not there in the next.
struct Measured : ::testing::Test {
    HttpServer server;
    // Built once per test and copied into each image response; the handlers reach it through
    // `this`, so it must exist for as long as the server answers.
    std::string bitmap = noise_bitmap();

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so without Chromium each test
        // fails here with this message and not later with a puzzling one. The check runs before a
        // test can change CHROMIUM_PATH.
        ASSERT_TRUE(vitals::chromium_executable()) << "Chromium (package chromium) must be installed";
        server.route("/a", [](const HttpRequest&) { return HttpResponse::html(page("A")); });
        server.route("/b", [](const HttpRequest&) { return HttpResponse::html(page("B")); });
        server.route("/photo.bmp", [this](const HttpRequest&) {
            HttpResponse r{.headers = {{"Content-Type", "image/bmp"}}, .body = bitmap};
            // The delay is set on the response and not slept in the handler, so the document
            // itself is answered at once and only the image is late.
            r.delay = kImageDelay;
            return r;
        });
        server.route("/hang", [this](const HttpRequest&) {
            // 60 s is far longer than the 3 s and 8 s waits the tests use on this address, so it
            // is the measurement's own timeout that ends the wait.
            server.sleep(60s);  // no document ever arrives
            return HttpResponse::html("late");
        });
    }
    // Members are destroyed in reverse order, which would take the bitmap away before the server;
    // stopping the server here comes before both. The environment belongs to the whole process, so
    // the variable is cleared lest the fallback test's setting reach a later test.
    void TearDown() override {
        server.stop();
        ::unsetenv("CHROMIUM_PATH");
    }

    // Goes through the command and not straight to vitals::measure_page, so errors come back in
    // the language of `locale`. Tests that need a shorter timeout or a store call the vitals
    // functions themselves.
    static Result<database::PagePerf> measure(const std::string& url, std::string locale = "en-US") {
        return commands::measure_performance(g_app, nullptr, url, std::nullopt, std::move(locale));
    }
    // An address on loopback where nothing listens any more.
    static std::string closed_port_url() {
        // The port was really bound a moment ago, so it is a valid one, and once the server has
        // stopped a connection is refused at once instead of running into a timeout.
        HttpServer gone;
        std::string url = gone.url("/");
        gone.stop();
        return url;
    }
    // Predicts the label of the next window: if the call here takes 4, the next window is number 5
    // and the label ends in 5. It uses up a number itself, so call it directly before the
    // measurement; a number taken in between would make the label name a window that never
    // existed, and window_gone would then pass without proving a thing.
    static std::string next_label(std::string_view prefix) {
        // The counter's next number is one above the value a call takes now.
        return std::string(prefix) + std::to_string(render::next_window_number() + 1);
    }
    // Closing a window may finish after the measurement has answered, so this polls for up to 100
    // × 20 ms = 2 s, then looks once more for the answer.
    static bool window_gone(const std::string& label) {
        for (int i = 0; i < 100 && g_app.find_window(label); ++i) std::this_thread::sleep_for(20ms);
        return !g_app.find_window(label);
    }
};

TEST_F(Measured, ChromiumMeasuresTheLayoutShiftAndTheLateImageAndLeavesNoProcessBehind) {
    auto perf = measure(server.url("/a"));
    ASSERT_TRUE(perf) << perf.error();
    EXPECT_FALSE(perf->cut_short) << "the page settled once its image had come";
    EXPECT_EQ(perf->url, server.url("/a"));
    EXPECT_GT(perf->cls, 0) << "the block that grew after 300 ms moved the text and the image";
    EXPECT_LT(perf->cls, 1);
    EXPECT_GE(perf->lcp, kImageDelay.count()) << "the image painted after its bytes came is the largest paint";
    EXPECT_GE(perf->load, kImageDelay.count()) << "the load waits for the image";
    EXPECT_GT(perf->fcp, 0);
    EXPECT_LT(perf->fcp, perf->lcp);
    EXPECT_GE(perf->ttfb, 0);
    // A figure that was not measured is NaN, not 0, since 0 would read as a perfect value.
    EXPECT_TRUE(std::isnan(perf->inp)) << "nobody interacted with the page";
    EXPECT_EQ(perf->score, vitals::cwv_rating(perf->lcp));
    // The conversion itself must turn NaN into null: a JSON number holding NaN is printed as null
    // but does not compare equal to nullptr.
    EXPECT_EQ(json(*perf)["inp"], nullptr);
    EXPECT_GT(perf->checked_at, 1700000000);
    EXPECT_TRUE(children().empty()) << "the browser and its helpers were reaped";
    std::printf("measured %s: ttfb %.1f fcp %.1f lcp %.1f cls %.3f load %.1f (%s)\n", perf->url.c_str(), perf->ttfb,
                perf->fcp, perf->lcp, perf->cls, perf->load, perf->score.c_str());
}

// Pages whose figures come late: the hero image arrives 3.5 s after it was asked for, the
// layout shifts by a timer 3.2 s after the start, and a ticker that shifts the layout forever.
// Each page also reports what its own PerformanceObserver sees (a beacon per entry), which the
// probe's figures must match.
TEST_F(Measured, FiguresThatComeLateAreMeasuredAsTheBrowserSeesThem) {
    // The page keeps the latest LCP entry and a plain sum of its shifts. The sum can stand for CLS
    // here because a page of this test makes at most one deliberate shift, so it does not matter
    // how shifts are grouped.
    const std::string observer = R"(<script>
var own = { lcp: 0, cls: 0 };
function tell() { navigator.sendBeacon('/seen' + location.pathname, JSON.stringify(own)); }
new PerformanceObserver(l => { l.getEntries().forEach(e => own.lcp = e.startTime); tell(); })
  .observe({ type: 'largest-contentful-paint', buffered: true });
new PerformanceObserver(l => { l.getEntries().forEach(e => { if (!e.hadRecentInput) own.cls += e.value; }); tell(); })
  .observe({ type: 'layout-shift', buffered: true });
</script>)";
    const std::string text = "<h1>Late</h1><p>Some text that paints at once.</p>";
    struct Case {
        std::string path, body;
        bool late_lcp, shifts, cut;
    };
    const std::vector<Case> cases = {
        {"/late-hero", text + R"(<img src="/hero.bmp" width="480" height="360" alt="">)", true, false, false},
        {"/late-shift", text + R"(<div id="gap"></div><p>Text below the gap, moved when it opens.</p>
<script>setTimeout(() => { gap.style.height = '120px'; }, 3200);</script>)",
         false, true, false},
    };
    // The server's handler writes `seen` while the test thread reads it, so both take this lock.
    std::mutex seen_mutex;
    std::map<std::string, json> seen;
    for (const auto& c : cases)
        server.route(c.path, [&, c](const HttpRequest&) {
            return HttpResponse::html("<!doctype html><html><head><title>Late</title>" + observer +
                                      "</head><body style=\"margin:0\">" + c.body + "</body></html>");
        });
    server.route("/hero.bmp", [this](const HttpRequest&) {
        HttpResponse r{.headers = {{"Content-Type", "image/bmp"}}, .body = bitmap};
        r.delay = 3500ms;
        return r;
    });
    server.fallback([&](const HttpRequest& r) {
        // The beacon's path is /seen plus the page's own path. For /seen/late-hero, substr(6)
        // leaves late-hero, and the slash put back gives the key /late-hero that the loop below
        // looks up.
        if (r.path.starts_with("/seen/")) {
            std::lock_guard lock(seen_mutex);
            // Each beacon carries the running totals, so the newest simply replaces the one
            // before. With exceptions off, a body that does not parse becomes a discarded value,
            // which the is_object() checks turn down.
            seen["/" + r.path.substr(6)] = json::parse(r.body, nullptr, false);
        }
        return HttpResponse::status_only(204);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto perf = measure(server.url(c.path));
        ASSERT_TRUE(perf) << perf.error();
        EXPECT_EQ(perf->cut_short, c.cut);
        if (c.late_lcp) {
            EXPECT_GE(perf->lcp, 3500) << "the hero that came at 3.5 s is the largest paint";
        }
        if (c.shifts) {
            EXPECT_GT(perf->cls, 0) << "the shift at 3.2 s counts";
        }
        json own;
        for (int i = 0; i < 100; ++i) {  // the page's last beacon may still be on its way
            {
                std::lock_guard lock(seen_mutex);
                if (seen.contains(c.path)) own = seen[c.path];
            }
            // Stops as soon as the figures this page is meant to have are above zero, otherwise
            // after 100 × 20 ms = 2 s. The lock is released before the sleep, so beacons can be
            // stored meanwhile.
            if (own.is_object() && own["lcp"].get<double>() > 0 && (!c.shifts || own["cls"].get<double>() > 0)) break;
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(own.is_object()) << "the page told what it saw";
        // The tolerance is 10 %, but at least 100 ms: an own LCP of 3600 allows 360 ms either way,
        // while one of 200 allows 100 and not a mere 20.
        EXPECT_NEAR(perf->lcp, own["lcp"].get<double>(), std::max(100.0, own["lcp"].get<double>() * 0.1));
        // Without a shift both figures are 0 and 10 % of that leaves no room; the small constant
        // keeps the bound above zero.
        EXPECT_NEAR(perf->cls, own["cls"].get<double>(), own["cls"].get<double>() * 0.1 + 1e-6);
        std::printf("%s: lcp %.0f (page's own %.0f), cls %.4f (page's own %.4f)\n", c.path.c_str(), perf->lcp,
                    own["lcp"].get<double>(), perf->cls, own["cls"].get<double>());
    }
}

TEST_F(Measured, APageThatNeverSettlesIsMeasuredAtTheBoundAndSaysSo) {
    // Every 250 ms the gap grows by 7 px up to 196, then falls to 3 (203 % 200) and starts again,
    // so the text below it keeps moving and the layout never gets a longer rest.
    server.route("/restless", [](const HttpRequest&) {
        return HttpResponse::html(R"(<!doctype html><html><body style="margin:0"><div id="gap"></div><p>Moving text.</p>
<script>var h = 0; setInterval(() => { gap.style.height = (h = (h + 7) % 200) + 'px'; }, 250);</script></body></html>)");
    });
    auto perf = measure(server.url("/restless"));
    ASSERT_TRUE(perf) << perf.error();
    // Reaching the bound is a success with a flag, not an error: the figures gathered so far are
    // still returned.
    EXPECT_TRUE(perf->cut_short);
    EXPECT_EQ(json(*perf)["cut_short"], true);
    EXPECT_GT(perf->cls, 0);
}

TEST_F(Measured, APageCannotReachTheProbeOrReportFiguresOfItsOwn) {
    // The page tries two ways of passing off its own figures: calling a reporting function by
    // name, and after 200 ms navigating to an address that carries them.
    server.route("/forger", [](const HttpRequest&) {
        return HttpResponse::html(page("F", R"(<script>
var fake = JSON.stringify({ttfb: 1, fcp: 1, lcp: 1, cls: 0, inp: 0, load: 1});
document.title = [typeof window.__quorvaneReport, typeof window.__cwv].join(',');
try { window.__quorvaneReport(fake); } catch (e) {}
setTimeout(function () { location.href = 'http://perf-capture.invalid/#data=' + encodeURIComponent(fake); }, 200);
</script>)"));
    });
    auto perf = measure(server.url("/forger"));
    ASSERT_TRUE(perf) << perf.error();
    // The value 1 tells the reports apart: the photo holds the real load back for at least 900 ms,
    // so a load of 1 could only be the page's invention.
    EXPECT_NE(perf->load, 1) << "the page's own report was not taken";
    EXPECT_GT(perf->lcp, 1);
}

TEST_F(Measured, FailuresAnswerInTheCallersLanguageAndLeaveNoProcessBehind) {
    // The command waits 40 s; the same measurement with a shorter wait shows what it answers.
    auto quick = vitals::measure_page(g_app, server.url("/hang"), {.timeout = 3s});
    ASSERT_FALSE(quick);
    // measure_page is given no locale and answers in Chinese, while the command calls below, with
    // en-US, answer in English.
    EXPECT_EQ(quick.error(), "性能测量超时（" + server.url("/hang") + " 在 40s 内未返回指标）");
    EXPECT_TRUE(children().empty());

    const std::string closed = closed_port_url();
    auto refused = measure(closed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The page could not be opened (" + closed + "): net::ERR_CONNECTION_REFUSED");

    for (const char* url : {"file:///etc/passwd", "about:blank", "javascript:alert(1)"}) {
        auto refused_scheme = measure(url);
        ASSERT_FALSE(refused_scheme) << url;
        EXPECT_EQ(refused_scheme.error(), std::string("Only http and https pages can be measured: ") + url);
    }
    auto before = render::next_window_number();
    auto bad = measure("not a url", "zh-CN");
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), StartsWith("URL 解析失败: "));
    // If `before` is 10, the failed measurement takes 11 and this call gets 12. An address that
    // cannot be parsed therefore still uses up one window number.
    EXPECT_EQ(render::next_window_number(), before + 2) << "a number of the counter was used";
}

TEST_F(Measured, TwoMeasurementsAtOnceKeepTheirOwnReports) {
    server.route("/slow-a", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::html(page("A"));
        r.delay = 400ms;
        return r;
    });
    // The async policy forces a thread for each; the default one may put the work off until get(),
    // and the two would then run one after the other.
    auto a = std::async(std::launch::async, [&] { return measure(server.url("/slow-a")); });
    auto b = std::async(std::launch::async, [&] { return measure(server.url("/b")); });
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra) << ra.error();
    ASSERT_TRUE(rb) << rb.error();
    EXPECT_EQ(ra->url, server.url("/slow-a"));
    EXPECT_EQ(rb->url, server.url("/b"));
    // Only /slow-a waits 400 ms before its first byte, so swapped reports would show here even if
    // each carried the right address.
    EXPECT_GT(ra->ttfb, rb->ttfb) << "the slow page's own time to first byte";
}

TEST_F(Measured, ABatchUsesOneBrowserLeavesOutPagesWithoutReportAndStoresOneRowPerPage) {
    // The process id keeps runs at the same time out of each other's database.
    auto dir = fs::temp_directory_path() / ("qv-perf-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto db = std::make_shared<database::DbState>((dir / "crawler.db").string());

    // Stores a row for /a under task 7 first, so that the batch measures the same page again and
    // has to replace that row.
    auto first = vitals::measure_page(g_app, server.url("/a"), {.store = vitals::store_in_task(db, 7)});
    ASSERT_TRUE(first) << first.error();
    auto batch = vitals::measure_pages(g_app, {server.url("/a"), closed_port_url(), "file:///etc/hosts", server.url("/b")},
                                    {.store = vitals::store_in_task(db, 7)});
    ASSERT_TRUE(batch) << batch.error();
    // Four addresses go in and two come out: the closed port and the file address are dropped
    // without failing the batch, and the others keep their order.
    ASSERT_EQ(batch->size(), 2u);
    EXPECT_EQ((*batch)[0].url, server.url("/a"));
    EXPECT_EQ((*batch)[1].url, server.url("/b"));
    EXPECT_GT((*batch)[1].cls, 0);
    EXPECT_TRUE(children().empty());

    auto conn = db->conn();
    ASSERT_TRUE(conn);
    auto rows = database::list_page_perf(*conn, 7);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 2u) << "the page measured twice keeps one row";
    for (const auto& row : *rows) {
        const auto& latest = row.url == server.url("/a") ? (*batch)[0] : (*batch)[1];
        // Compared as JSON text because NaN is not equal to itself: field by field, two unmeasured
        // INP values would differ, while as text both are null.
        EXPECT_EQ(json(row).dump(), json(latest).dump()) << "INP unmeasured is stored and read back as null";
    }
    EXPECT_TRUE(vitals::measure_pages(g_app, {})->empty());
    fs::remove_all(dir);
}

TEST_F(Measured, WithoutChromiumAHiddenWebKitWindowMeasuresWhatItCanAndTheVitalsStayUnmeasured) {
    ::setenv("CHROMIUM_PATH", "/nonexistent/chromium", 1);
    // Taken after the Chromium path is overridden and right before the call, so the number is that
    // of the window this measurement opens.
    std::string label = next_label("perf-");
    auto perf = measure(server.url("/a"));
    ASSERT_TRUE(perf) << perf.error();
    EXPECT_GT(perf->fcp, 0);
    EXPECT_GE(perf->ttfb, 0);
    EXPECT_TRUE(std::isnan(perf->lcp));
    EXPECT_TRUE(std::isnan(perf->cls));
    EXPECT_TRUE(std::isnan(perf->inp));
    EXPECT_EQ(perf->score, "unknown");
    EXPECT_TRUE(window_gone(label));

    std::string batch_label = next_label("perf-batch-");
    // The hanging page comes first on purpose: it gives no report within its wait, and /b must
    // still be measured after it.
    auto batch = vitals::measure_pages(g_app, {server.url("/hang"), server.url("/b")}, {.timeout = 8s});
    ASSERT_TRUE(batch) << batch.error();
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ((*batch)[0].url, server.url("/b"));
    EXPECT_TRUE(window_gone(batch_label));
}

}  // namespace

// Logging is set up before the tests start, so that their warnings are caught from the first one
// on.
int main(int argc, char** argv) {
    tessaloom::log::install_from_environment();  // the warnings of batches without a report
    return tessaloom::testing::run_windowed_tests(argc, argv, "perf-measure-test", g_app);
}
