// Rank research in real windows of the platform (GTK + WebKitGTK under Xvfb): the hidden window
// that renders a results page and the visible manual-capture window, against a fake search
// engine on loopback. The program's main loop runs on the main thread, as in the application;
// the tests call the commands through the dispatcher beside it.
#include <gtk/gtk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "app/dispatcher.hpp"
#include "e2e/windowed_main.hpp"
#include "net/http.hpp"
#include "net/public_address.hpp"
#include "platform/app.hpp"
#include "platform/main_thread.hpp"
#include "rank/search_engines.hpp"
#include "rank/serp_render.hpp"
#include "render/capture.hpp"
#include "support/http_server.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using ::testing::HasSubstr;

// Shared by main, which hands it to run_windowed_tests, and by the tests, which dispatch commands
// with it and look windows up by label.
platform::AppHandle g_app;

// Turns the dispatcher's callback into a blocking call. The promise is held by a shared pointer
// because the reply, which may run on another thread, keeps its own reference to it. A name the
// dispatcher does not know comes back as a failed answer, so callers see it like any other error.
platform::Answer call(const std::string& name, const json& args = json::object()) {
    auto answered = std::make_shared<std::promise<platform::Answer>>();
    auto answer = answered->get_future();
    platform::Call c{name, args, platform::Reply(name, [answered](platform::Answer a) { answered->set_value(std::move(a)); })};
    if (!app::invoke_handler(g_app, c)) return {false, name + " is not registered"};
    if (answer.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not answer";
        // A command that hangs cannot be cancelled from here, so the whole program ends after the
        // failure is recorded instead of running later tests beside it.
        std::abort();
    }
    return answer.get();
}

// A failed command is recorded but does not stop the test, and gives null. Null has size 0, so the
// ASSERT_EQ on a result list's size stops the test before anything is indexed. A command without a
// result also answers null; there the recorded failure, not the value, tells the two apart.
json call_ok(const std::string& name, const json& args = json::object()) {
    auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.text;
    return a.ok ? json::parse(a.text) : json();
}

// Runs the condition every 50 ms, so it must bear being called repeatedly. The limit bounds the
// waiting, not a slow condition, and the last call after it catches a change that came during the
// final sleep; even a limit of zero checks once.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 15s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// Closing may finish after the command has answered, so the window gets 3 s to disappear.
bool window_gone(const std::string& label) {
    return eventually([&] { return !g_app.find_window(label); }, 3s);
}

// Asks the program itself, so each poll in eventually() is a full command round trip.
std::size_t captured_pages() { return call_ok("manual_capture_state")["pages_count"].get<std::size_t>(); }

// Saves what the screen shows (for looking at the capture window) when QV_E2E_OUT names a folder.
void screenshot(const std::string& name) {
    const char* out = std::getenv("QV_E2E_OUT");
    if (!out) return;
    std::string path = (std::filesystem::path(out) / name).string();
    // GDK may be used only on the main thread, while the tests run beside it. The path is captured
    // by value, and get() waits until the picture is written, so the next step cannot change the
    // screen first.
    platform::run_on_main_future([path] {
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        // GDK gives null when it cannot read the screen; the picture is then skipped and the test
        // goes on, as it is only an aid for the eye.
        if (shot) {
            gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
            g_object_unref(shot);
        }
    }).get();
}

// A search engine on loopback. Its Bing page lists its results only once the page's own script
// ran; its Google page has a second results page, large enough to travel in several pieces.
class FakeEngine {
public:
    HttpServer server;

    // The origins and the address rule are settings of the whole process, not of this object, so
    // one engine at a time may exist; a second would redirect the first one's searches to itself.
    FakeEngine() {
        server.route("/search", [this](const HttpRequest& r) { return search_page(r); });
        server.fallback([](const HttpRequest& r) {
            // Result pages are made from their number: /p/7 gives "Page 7", "About page 7" and
            // "Heading 7", which lets a test tell that a result was joined with its own page.
            // Other paths get 404.
            if (!r.path.starts_with("/p/")) return HttpResponse::status_only(404);
            std::string i = r.path.substr(3);
            return HttpResponse::html("<title>Page " + i + "</title><meta name=description content='About page " + i +
                                      "'><meta name=keywords content='k" + i + "'><h1>Heading " + i + "</h1>");
        });
        net::set_service_origin_for_tests(rank::kBingSearch.name, server.origin());
        net::set_service_origin_for_tests(rank::kGoogleSearch.name, server.origin());
        net::allow_non_public_addresses_for_tests(true);  // the result pages are on loopback too
    }
    // Runs also when an ASSERT leaves the test early, so the next test does not inherit the
    // settings. The body runs before the server member is destroyed, so no search is pointed at a
    // server already gone. An empty origin restores the public one.
    ~FakeEngine() {
        net::allow_non_public_addresses_for_tests(false);
        net::set_service_origin_for_tests(rank::kBingSearch.name, "");
        net::set_service_origin_for_tests(rank::kGoogleSearch.name, "");
    }

    std::string page(int i) const { return server.url("/p/" + std::to_string(i)); }

    // Looks in the query as it was sent, still percent-encoded, so a space must be given as %20.
    // It matches a part of the query, and so also pins the order of the parameters named.
    bool was_asked(const std::string& query_part) const {
        for (const auto& r : server.requests())
            if (r.path == "/search" && r.query.find(query_part) != std::string::npos) return true;
        return false;
    }

private:
    HttpResponse search_page(const HttpRequest& r) const {
        // Checked first, so the keyword "robot" gets the check page from either engine. After
        // that, count=30 marks a Bing query, and what remains is Google, where start=10 asks for
        // the second page.
        if (r.query.find("q=robot") != std::string::npos)
            return HttpResponse::html("<html><body><h1>Please confirm you are not a robot</h1>" + std::string(300, '.') +
                                      "</body></html>");
        if (r.query.find("&count=30") != std::string::npos) return bing_page();
        return google_page(r.query.find("start=10") != std::string::npos);
    }

    HttpResponse bing_page() const {
        // The list is printed into the script as JSON, which is also a valid JavaScript literal,
        // so the links and texts need no quoting by hand.
        json list = json::array();
        for (int i = 1; i <= 12; ++i)
            list.push_back({{"u", page(i)}, {"t", "Result " + std::to_string(i)}, {"s", "Snippet number " + std::to_string(i)}});
        return HttpResponse::html(R"(<!doctype html><html><head><title>Search</title></head><body><ol id="b_results"></ol>
<script>
var list = )" + list.dump() + R"(;
setTimeout(function () {
  var ol = document.getElementById('b_results');
  list.forEach(function (r) {
    var li = document.createElement('li');
    li.className = 'b_algo';
    li.innerHTML = '<h2><a href="' + r.u + '">' + r.t + '</a></h2><p>' + r.s + '</p>';
    ol.appendChild(li);
  });
}, 150);
</script></body></html>)");
    }

    HttpResponse google_page(bool second) const {
        std::string html = "<!doctype html><html><head><title>Google</title></head><body><div id=rso>";
        // The first page lists 1 to 6 and the second 5 to 10. Results 5 and 6 are on both, so
        // twelve entries hold ten different addresses.
        for (int i = second ? 5 : 1; i <= (second ? 10 : 6); ++i)
            html += "<div class=MjjYud><a jsname=UWckNb href='/url?q=" + net::percent_encode(page(i)) +
                    "&amp;sa=U'><h3>Result " + std::to_string(i) + "</h3></a><div class=VwiC3b>咖啡 snippet " +
                    std::to_string(i) + "</div></div>";
        html += "</div>";
        if (second) {
            // About 1.3 million characters, part of them outside ASCII: three pieces.
            html += "<div hidden>";
            // Each round adds 48 characters, or 58 bytes in UTF-8, so 28000 rounds make 1,344,000
            // characters and 1,624,000 bytes. Lengths in characters and in bytes thus differ
            // clearly, and a cut by bytes could fall inside a three-byte character.
            for (int i = 0; i < 28000; ++i) html += "filler text 咖啡研磨机 with some words in it, number ";
            html += "</div>";
        } else {
            // Leads back to /search on this server, where start=10 selects the second page. That
            // page has no such link, so the chain ends there.
            html += "<a id=pnnext href='/search?q=grinder&amp;num=30&amp;hl=en&amp;gl=US&amp;udm=14&amp;start=10'>Next</a>";
        }
        return HttpResponse::html(html + "</body></html>");
    }
};

TEST(RankWindows, ResearchRendersTheResultsPageAndReadsEveryResult) {
    FakeEngine engine;
    // The call takes a number, so the window opened next has the one above it. Another number
    // taken before the command would make the label wrong, and the check at the end would pass for
    // a window that never existed.
    const std::string label = "js-crawl-" + std::to_string(render::next_window_number() + 1);
    const json results = call_ok("research_ranks", {{"keyword", "coffee grinder"},
                                                    {"engine", "bing"},
                                                    {"skipSeo", false},
                                                    {"region", "US"},
                                                    {"language", "en"}});
    ASSERT_EQ(results.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(results[i]["rank"], i + 1);
        EXPECT_EQ(results[i]["engine"], "bing");
        EXPECT_EQ(results[i]["url"], engine.page(static_cast<int>(i) + 1));
        EXPECT_EQ(results[i]["title"], "Result " + n);
        // With skipSeo false each result's own page is fetched, and its description takes the
        // place of the snippet. That, the heading and the status 200 can come only from /p/n.
        EXPECT_EQ(results[i]["description"], "About page " + n);
        EXPECT_EQ(results[i]["h1"], "Heading " + n);
        EXPECT_EQ(results[i]["status_code"], 200);
    }
    // Region US and language en are joined into mkt=en-US, and the space in the keyword is sent as
    // %20.
    EXPECT_TRUE(engine.was_asked("q=coffee%20grinder&count=30&setlang=en&mkt=en-US"));
    EXPECT_TRUE(window_gone(label));

    const json quick = call_ok("research_ranks", {{"keyword", "coffee grinder"}, {"engine", "bing"}, {"skipSeo", true}});
    ASSERT_EQ(quick.size(), 12u);
    // With skipSeo true no result page is fetched: the status stays 0 and the description is the
    // snippet from the results page.
    EXPECT_EQ(quick[0]["status_code"], 0);
    EXPECT_EQ(quick[0]["description"], "Snippet number 1");
}

TEST(RankWindows, ARobotCheckEndsWithTheNoResultsTextAndNoWindowLeft) {
    FakeEngine engine;
    const std::string label = "js-crawl-" + std::to_string(render::next_window_number() + 1);
    auto answer = call("research_ranks", {{"keyword", "robot"}, {"engine", "google"}, {"skipSeo", true}, {"locale", "zh-CN"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "未解析到搜索结果（可能触发人机验证），请稍后重试或使用手动捕获。");
    // Looked up once, without polling: the window has to be gone by the time the command answers.
    EXPECT_FALSE(g_app.find_window(label));
}

TEST(RankWindows, AResultsPageThatNeverSendsItsHtmlTimesOut) {
    HttpServer server;
    server.route("/stuck", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::html("<html><body>" + std::string(300, 'z'));
        // One byte a minute keeps the connection open and the document unfinished, so neither an
        // end of the page nor a network error comes before the 3 s limit.
        r.chunked = true;
        r.trickle_bytes = 1;
        r.trickle_delay = 60s;  // the document never completes
        return r;
    });
    const std::string label = "js-crawl-" + std::to_string(render::next_window_number() + 1);
    // Called directly and not through research_ranks, because here the wait can be given: 3 s keep
    // the test short. The message expected below names 45s all the same, so its text does not
    // follow the argument.
    auto html = rank::render_serp_page(g_app, server.url("/stuck"), "zh-CN", 3s);
    ASSERT_FALSE(html);
    EXPECT_EQ(html.error(), "JS 渲染超时（45s），请确认目标站可访问: " + server.url("/stuck"));
    EXPECT_TRUE(window_gone(label));
    server.stop();
}

TEST(RankWindows, ManualCaptureOfTwoResultsPages) {
    FakeEngine engine;
    ASSERT_TRUE(call_ok("start_manual_capture", {{"keyword", "grinder"},
                                                 {"engine", "google"},
                                                 {"region", "US"},
                                                 {"language", "en"},
                                                 {"locale", "en-US"}})
                    .is_null());
    // Compared as text, which pins the order of the keys too; an alphabetical order would begin
    // with "active".
    EXPECT_EQ(call_ok("manual_capture_state").dump(),
              R"({"keyword":"grinder","engine":"google","pages_count":0,"active":true})");
    // Shows only that the request arrived, not that the page is on screen, hence the pause that
    // follows before anything is captured.
    ASSERT_TRUE(eventually([&] { return engine.was_asked("q=grinder&num=30&hl=en&gl=US&udm=14"); }));
    std::this_thread::sleep_for(1s);  // the page loads
    screenshot("manual-capture-window.png");

    ASSERT_TRUE(call_ok("capture_manual_html").is_null());
    // The capture command answers before the page has been handed over, so the count is polled.
    // The first page must be in before the window moves on, or there would be nothing left to
    // capture it from.
    ASSERT_TRUE(eventually([] { return captured_pages() == 1; }));

    ASSERT_TRUE(call_ok("manual_next_page").is_null());
    ASSERT_TRUE(eventually([&] { return engine.was_asked("start=10"); }));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(call_ok("capture_manual_html").is_null());
    // Waits up to 30 s instead of the usual 15, as this page is over a million characters long.
    ASSERT_TRUE(eventually([] { return captured_pages() == 2; }, 30s)) << "the large page arrives in pieces";

    const json results = call_ok("finish_manual_capture", {{"skipSeo", false}});
    ASSERT_EQ(results.size(), 10u) << "results on both pages count once";
    for (std::size_t i = 0; i < 10; ++i) {
        // Ranks run on across the pages once repeats are dropped: "Result 7" is third on the
        // second page but has rank 7.
        EXPECT_EQ(results[i]["rank"], i + 1);
        EXPECT_EQ(results[i]["url"], engine.page(static_cast<int>(i) + 1));
        EXPECT_EQ(results[i]["keyword"], "grinder");
        EXPECT_EQ(results[i]["status_code"], 200);
        EXPECT_EQ(results[i]["description"], "About page " + std::to_string(i + 1));
    }
    EXPECT_TRUE(window_gone("manual_capture")) << "finishing with results closes the window";
    // Finishing also empties the store, so the next capture does not start with these pages.
    EXPECT_EQ(call_ok("manual_capture_state")["pages_count"], 0);
}

TEST(RankWindows, ManualCaptureWindowReplacedClosedAndFinishedAfterwards) {
    FakeEngine engine;
    ASSERT_TRUE(call("start_manual_capture", {{"keyword", "first"}, {"engine", "google"}}).ok);
    // Started while the first capture is still open: it must take over the window and not fail,
    // and the state read below must name the new keyword.
    auto second = call("start_manual_capture", {{"keyword", "grinder"}, {"engine", "google"}, {"region", "US"}});
    ASSERT_TRUE(second.ok) << second.text;
    // No language was given, so hl falls back to zh-CN, while the region is still passed on as
    // gl=US.
    ASSERT_TRUE(eventually([&] { return engine.was_asked("q=grinder&num=30&hl=zh-CN&gl=US"); }));
    EXPECT_EQ(call_ok("manual_capture_state")["keyword"], "grinder");
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(call_ok("capture_manual_html").is_null());
    ASSERT_TRUE(eventually([] { return captured_pages() == 1; }));

    // Closing keeps what was captured; capturing then needs a window again.
    ASSERT_TRUE(call_ok("close_manual_capture").is_null());
    ASSERT_TRUE(window_gone("manual_capture"));
    EXPECT_EQ(call_ok("manual_capture_state")["active"], false);
    auto closed = call("capture_manual_html", {{"locale", "zh-CN"}});
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.text, "手动抓取窗口未打开，请先点击「打开浏览器抓取」");
    // Works from the page kept in memory, with no window open. Only the first results page was
    // captured, hence six results.
    const json results = call_ok("finish_manual_capture", {{"skipSeo", true}});
    ASSERT_EQ(results.size(), 6u);
    // skipSeo leaves the snippet in place, and its Chinese characters show that the text came
    // through the capture undamaged.
    EXPECT_EQ(results[0]["description"], "咖啡 snippet 1");
}

}  // namespace

// Hands over the main thread for the program's loop, which is why the tests may block on futures
// without stopping the windows they wait for.
int main(int argc, char** argv) { return tessaloom::testing::run_windowed_tests(argc, argv, "rank-windows-test", g_app); }
