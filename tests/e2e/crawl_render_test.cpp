// Rendered crawling in real hidden windows of the platform (GTK + WebKitGTK under Xvfb). The
// program's main loop runs on the main thread, as in the application; the tests run beside it.
#include <gtk/gtk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <set>
#include <map>
#include <future>
#include <mutex>
#include <tuple>
#include <thread>

#include "crawl/control.hpp"
#include "crawl/rendered_fetch.hpp"
#include "crawl/run.hpp"
#include "e2e/windowed_main.hpp"
#include "models/records.hpp"
#include "net/url_rules.hpp"
#include "platform/app.hpp"
#include "platform/main_thread.hpp"
#include "render/capture.hpp"
#include "render/render_pool.hpp"
#include "seo/audit.hpp"
#include "support/http_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using ::testing::HasSubstr;

// Passed by main to run_windowed_tests. Pools and window lookups need it, so they are made inside
// the tests and not as globals.
platform::AppHandle g_app;

// The capture script's upper bound is 20 s. A page that is held until then is a fault; one that
// took a few seconds on a busy machine is not, so the checks below leave a wide margin and time
// single renders, never a whole crawl.
constexpr auto kFarBelowTheLongestWait = 10s;

// Must give the same label as the pool gives its windows. With any other text find_window would
// find nothing, and window_gone would report success without having checked a window.
std::string count_label_after(std::uint64_t n) { return "js-crawl-" + std::to_string(n); }

// An empty status means that it is not known yet, and the fetch then asks the server for it with a
// HEAD request; a test that passes 200 avoids that extra request.
crawl::RenderRequest request_for(const HttpServer& server, std::string path, std::optional<std::uint16_t> status = {}) {
    // Static because the request carries a pointer to the list and is used after this function has
    // returned.
    static const std::vector<std::string> kNoKeywords;
    auto [root, twin] = net::site_prefixes(server.url("/"));
    return {.url = server.url(path),
            .site_root = root,
            .site_twin = twin,
            .user_agent = "Mozilla/5.0 QuorvaneTest",
            .locale = "en-US",
            .keywords = &kNoKeywords,
            .status = status};
}

// Shared so that a crawl's render callback can own the pool: the windows then live as long as the
// last copy of the callback. Where a test writes *new_pool() in a call, the pool ends with that
// statement.
std::shared_ptr<render::RenderPool> new_pool() {
    return std::make_shared<render::RenderPool>(g_app, render::RenderPoolOptions{});
}

// Waits until the window of `label` is gone (closing is queued on the main loop).
bool window_gone(const std::string& label) {
    // Up to 100 looks 20 ms apart, so about two seconds at most; the lookup after the loop decides
    // the result.
    for (int i = 0; i < 100 && g_app.find_window(label); ++i) std::this_thread::sleep_for(20ms);
    return !g_app.find_window(label);
}

TEST(RenderedCrawl, FollowsLinksThatThePagesScriptAdds) {
    HttpServer server;
    // The HTML as served has no links. They appear 300 ms after the script runs, so a crawl that
    // read the source, or captured too early, would end with one page instead of three.
    server.route("/", [](const HttpRequest&) {
        return HttpResponse::html(R"(<!doctype html><html><head><title>App</title></head><body><div id="root"></div>
<script>
setTimeout(function () {
  var root = document.getElementById('root');
  root.textContent = 'This text was written by the page script after it loaded, long enough to count.';
  ['/js-a', '/js-b'].forEach(function (href) {
    var a = document.createElement('a'); a.href = href; a.textContent = href; document.body.appendChild(a);
  });
}, 300);
</script></body></html>)");
    });
    // Answers /js-a and /js-b with some text and no further links, so the crawl ends there.
    server.fallback([](const HttpRequest& r) {
        return HttpResponse::html("<html><body><div id=root>" + std::string(80, 'x') + "</div>" + r.path + "</body></html>");
    });
    // The process id keeps test runs at the same time out of each other's database.
    auto dir = fs::temp_directory_path() / ("qv-render-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto db = std::make_shared<database::DbState>((dir / "crawler.db").string());
    crawl::CrawlServices services{
        .emit = [](std::string_view, const json&) {},
        .db = db,
        .render = [pool = new_pool()](const crawl::RenderRequest& r) { return crawl::fetch_page_rendered(*pool, r); }};
    crawl::CrawlArgs args{.url = server.url("/"), .render_mode = "full"};
    auto result = crawl::run_crawl(services, crawl::resolve_settings(args).value());
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> urls;
    for (const auto& p : (*result)->take()) urls.push_back(p.url);
    // Sorted because pages may finish in a different order from run to run.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{server.url("/"), server.url("/js-a"), server.url("/js-b")}));
    fs::remove_all(dir);
}

// A single-page-application shell: more than 200 characters of inline script and an empty mount
// point; the script writes the text and the links a second after the page has loaded.
std::string app_shell(const std::vector<std::string>& links = {"/spa-a", "/spa-b"}) {
    std::string list;
    // Builds the inside of a JavaScript array: {"/a", "/b"} becomes '/a', '/b'. The paths are not
    // escaped, so they must not contain a single quote.
    for (const auto& l : links) list += (list.empty() ? "'" : ", '") + l + "'";
    // The padding goes into a script comment: it makes the inline script long without changing
    // what it does.
    std::string filler(400, ' ');
    return R"(<!doctype html><html><head><title>Shell</title></head><body><div id="root"></div>
<script>
/* The application's code, long enough that the document's textContent passes any length test:)" +
           filler + R"( */
window.addEventListener('load', function () {
  setTimeout(function () {
    var root = document.getElementById('root');
    var h1 = document.createElement('h1'); h1.textContent = 'Rendered heading'; root.appendChild(h1);
    var p = document.createElement('p');
    p.textContent = 'one two three four five six seven eight nine ten eleven twelve'; root.appendChild(p);
    [)" + list + R"(].forEach(function (href) {
      var a = document.createElement('a'); a.href = href; a.textContent = href; root.appendChild(a);
    });
  }, 1000);
});
</script></body></html>)";
}

TEST(RenderedCrawl, WaitsForWhatTheShellsScriptBuildsAndNotForThinPages) {
    HttpServer server;
    server.route("/", [](const HttpRequest&) { return HttpResponse::html(app_shell()); });
    server.route("/thin", [](const HttpRequest&) {
        return HttpResponse::html("<html><head><title>Thin</title></head><body><p>Short page.</p></body></html>");
    });
    render::RenderPool pool(g_app, {});
    // Renders once before the clock starts, so that opening the window is not counted in the times
    // below.
    ASSERT_TRUE(crawl::fetch_page_rendered(pool, request_for(server, "/thin", 200)));  // the window is up
    auto started = std::chrono::steady_clock::now();
    auto shell = crawl::fetch_page_rendered(pool, request_for(server, "/", 200));
    auto shell_took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(shell) << shell.error().text;
    EXPECT_EQ(shell->record.h1, "Rendered heading");
    // Two words in the heading and twelve in the paragraph; the links may add more. A capture made
    // before the one-second timer would find none of them.
    EXPECT_GE(shell->record.word_count, 14);
    EXPECT_THAT(shell->follow_links(), ::testing::IsSupersetOf({server.url("/spa-a"), server.url("/spa-b")}));
    EXPECT_LT(shell_took, kFarBelowTheLongestWait);

    // The thin page goes through the same pool right after the shell, so its time shows whether a
    // page without late script is spared the wait.
    started = std::chrono::steady_clock::now();
    auto thin = crawl::fetch_page_rendered(pool, request_for(server, "/thin", 200));
    auto thin_took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(thin) << thin.error().text;
    EXPECT_EQ(thin->record.title, "Thin");
    EXPECT_LT(thin_took, 5s) << "a thin page is recorded once it has settled, not after a fixed wait";
}

// The hidden windows paint fewer pixels than they show (see paint_scale); the page must still
// see a desktop viewport of 1280 × 800 CSS pixels, from page to page, and what a script builds
// once it scrolls into that viewport (a section 600 px down) must be captured.
TEST(RenderedCrawl, EveryPageSeesADesktopViewportAndWhatComesIntoIt) {
    HttpServer server;
    // The page reports its own measurements in the h2, so the test reads what scripts and media
    // queries see. The section begins at 600 px and is inside a viewport of 800 px, but would stay
    // empty in one less than 600 px high.
    server.route("/", [](const HttpRequest&) {
        return HttpResponse::html(R"(<!doctype html><html><head><title>Viewport</title></head>
<body style="margin:0"><header style="height:600px"><h1>Viewport</h1></header>
<section id="seen" style="height:100px"></section><div id="tall" style="height:100vh"></div><h2 id="facts"></h2>
<script>
new IntersectionObserver(function (entries) {
  if (entries.some(function (e) { return e.isIntersecting; }) && !seen.firstChild)
    seen.innerHTML = '<h3>In view</h3><a href="/in-view">in view</a>';
}).observe(seen);
onload = function () {
  facts.textContent = innerWidth + 'x' + innerHeight + ' vh ' + tall.getBoundingClientRect().height +
      ' dpr ' + devicePixelRatio + ' desktop ' + matchMedia('(min-width: 1200px) and (min-height: 760px)').matches;
};
</script></body></html>)");
    });
    render::RenderPool pool(g_app, {});
    for (int visit = 0; visit < 2; ++visit) {  // the second page comes into the same window
        auto page = crawl::fetch_page_rendered(pool, request_for(server, "/", 200));
        ASSERT_TRUE(page) << page.error().text;
        // The 100vh block has to measure 800 as well: layout and innerHeight must agree, not just
        // the numbers that scripts are given.
        EXPECT_EQ(page->record.h2, "1280x800 vh 800 dpr 1 desktop true") << "visit " << visit;
        EXPECT_EQ(page->record.h3, "In view") << "visit " << visit;
        EXPECT_THAT(page->follow_links(), ::testing::Contains(server.url("/in-view"))) << "visit " << visit;
    }
    // Still one window after two visits, so the second page did run in a used window and its
    // viewport had survived the change of page.
    EXPECT_EQ(pool.open_windows(), 1u);
}

TEST(RenderedCrawl, AFullCrawlRecordsWhatStaticModeRecordsWithTheScriptsContent) {
    HttpServer server;
    // Each link leads to a different outcome: a page, two files that are not HTML, a server
    // redirect, an error page and two redirects made by script.
    server.route("/", [](const HttpRequest&) {
        return HttpResponse::html(
            app_shell({"/spa-a", "/doc.pdf", "/data.json", "/old", "/missing", "/script-moves", "/script-home"}));
    });
    // Stubs whose script sends the window on once they have loaded: to a new page, and back to
    // the start page the crawl already has.
    auto script_redirect = [](std::string to) {
        // The target is captured by value, since the handler runs long after this call has
        // returned.
        return [to](const HttpRequest&) {
            return HttpResponse::html("<html><head><script>addEventListener('load', function () { setTimeout(function () {"
                                      " location.href = '" + to + "'; }, 200); });</script></head><body></body></html>");
        };
    };
    server.route("/script-moves", script_redirect("/script-landed"));
    server.route("/script-home", script_redirect("/"));
    server.route("/script-landed", [](const HttpRequest&) {
        auto r = HttpResponse::html("<html><head><title>Landed</title></head><body><p>Where the script went.</p></body></html>");
        // Only this page sends the security headers. The audit can call it good and /spa-a not
        // good only if each record keeps the headers of its own document.
        r.headers.insert(r.headers.end(), {{"Strict-Transport-Security", "max-age=60"},
                                           {"Content-Security-Policy", "frame-ancestors 'self'"},
                                           {"X-Content-Type-Options", "nosniff"},
                                           {"X-Frame-Options", "DENY"},
                                           {"Referrer-Policy", "no-referrer"},
                                           {"Permissions-Policy", "camera=()"}});
        return r;
    });
    server.route("/spa-a", [](const HttpRequest&) {
        return HttpResponse::html("<html><head><title>A</title></head><body><p>Thin page a.</p></body></html>");
    });
    server.route("/moved", [](const HttpRequest&) {
        return HttpResponse::html("<html><head><title>Moved</title></head><body><p>Moved here.</p></body></html>");
    });
    // The address is built when the request comes in, from the running server, because a redirect
    // needs its full URL.
    server.route("/old", [&](const HttpRequest&) { return HttpResponse::redirect(server.url("/moved"), 301); });
    server.route("/doc.pdf", [](const HttpRequest&) { return HttpResponse::text("%PDF-1.4\n", "application/pdf"); });
    server.route("/data.json", [](const HttpRequest&) { return HttpResponse::json(R"({"page":false})"); });
    server.route("/missing", [](const HttpRequest&) {
        return HttpResponse{.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "<h1>Missing</h1>"};
    });

    auto dir = fs::temp_directory_path() / ("qv-render-full-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto db = std::make_shared<database::DbState>((dir / "crawler.db").string());
    // The crawl may call the render callback from several threads at once, and the two values
    // below must change together.
    std::mutex slowest_mutex;
    std::chrono::steady_clock::duration slowest{};
    std::string slowest_url;
    crawl::CrawlServices services{
        .emit = [](std::string_view, const json&) {},
        .db = db,
        .render = [&, pool = new_pool()](const crawl::RenderRequest& r) {
            auto started = std::chrono::steady_clock::now();
            auto page = crawl::fetch_page_rendered(*pool, r);
            auto took = std::chrono::steady_clock::now() - started;
            std::lock_guard lock(slowest_mutex);
            // Time and URL are assigned as a pair, so the failure message names the page that
            // really took that long.
            if (took > slowest) std::tie(slowest, slowest_url) = std::tie(took, r.url);
            return page;
        }};
    auto result =
        crawl::run_crawl(services, crawl::resolve_settings({.url = server.url("/"), .render_mode = "full"}).value());
    ASSERT_TRUE(result) << result.error();
    std::map<std::string, std::pair<int, std::string>> got;
    std::map<std::string, CrawlResult> records;
    for (auto& p : (*result)->take()) {
        // Keyed by the recorded URL, which for a redirected page is where it ended and not the
        // link that led there.
        got[p.url] = {p.status_code, p.content_type};
        records[p.url] = p;
    }
    // Compared as a whole, so an extra page fails too. /old appears as /moved and /script-moves as
    // /script-landed; /script-home ends on the start page and adds nothing. The PDF and the JSON
    // file leave no record, while the 404 page keeps one with its status.
    EXPECT_EQ(got, (std::map<std::string, std::pair<int, std::string>>{
                       {server.url("/"), {200, "text/html"}},
                       {server.url("/spa-a"), {200, "text/html"}},
                       {server.url("/moved"), {200, "text/html"}},
                       {server.url("/script-landed"), {200, "text/html"}},
                       {server.url("/missing"), {404, "text/html"}}}));
    // Indexing the map with a URL that was not crawled gives an empty record, so a missing page
    // shows up as a failed comparison and not as a crash.
    EXPECT_EQ(records[server.url("/script-landed")].title, "Landed");
    // The audit reads the response headers of the document that was rendered.
    auto security_headers = [](const CrawlResult& page) {
        // Takes the status of the first check with "HTTP" in its English name. If there is none,
        // "absent" makes the comparison fail with a readable value.
        for (const auto& check : seo::audit_texts(page.seo_audit, "en-US"))
            if (check.name.find("HTTP") != std::string::npos) return check.status;
        return std::string("absent");
    };
    EXPECT_EQ(security_headers(records[server.url("/script-landed")]), "good");
    EXPECT_EQ(security_headers(records[server.url("/spa-a")]), "warning");
    EXPECT_EQ(records[server.url("/")].h1, "Rendered heading");
    EXPECT_GE(records[server.url("/")].word_count, 14);
    EXPECT_EQ(records[server.url("/moved")].title, "Moved");
    EXPECT_LT(slowest, kFarBelowTheLongestWait) << "no page waits on nothing; the slowest was " << slowest_url;
    fs::remove_all(dir);
}

// Pages that finish with script after their load event: the shop page of a site whose header is
// in the HTML and whose main part a timer fills a second after the load; one filled from a data
// request answered after 1.5 s; search results appended one at a time for 2 s; and a ticker that
// never stops changing.
struct LatePage {
    std::string path;
    std::string body;
    std::string h1;  // what the finished page shows
};

std::vector<LatePage> late_pages() {
    // Gives each page visible text and a link before its script has run, so having some text
    // cannot be taken as the sign that a page is finished.
    const std::string header = R"(<header><a href="/">Home</a> Shop</header>)";
    return {
        {"/late-main",
         header + R"(<main id="c"></main><script>onload=()=>setTimeout(()=>c.innerHTML='<h1>X</h1><a href="/child">c</a>',1000)</script>)",
         "X"},
        {"/late-data",
         header + R"(<main id="c"></main><script>
fetch('/api/items').then(r => r.json()).then(d => {
  c.innerHTML = '<h1>' + d.title + '</h1>' + d.items.map(i => '<a href="/item/' + i + '">Item ' + i + '</a>').join(' ');
});</script>)",
         "Spring catalogue"},
        {"/search",
         header + R"(<main><h1>Searching</h1><ul id="r"></ul><p id="s"></p></main><script>
var n = 0;
function next() {
  var li = document.createElement('li');
  li.innerHTML = '<a href="/result/' + n + '">Result ' + n + '</a>';
  r.appendChild(li);
  if (++n < 10) setTimeout(next, 200); else s.textContent = 'Search finished, found 10 pages';
}
addEventListener('load', () => setTimeout(next, 200));</script>)",
         "Searching"},
        {"/ticker",
         header + R"(<main><h1>Live</h1><p id="t"></p></main><script>
setInterval(() => { t.textContent = 'Quote ' + Date.now(); }, 100);</script>)",
         "Live"},
    };
}

TEST(RenderedCrawl, BothRenderedModesWaitUntilThePageHasSettled) {
    HttpServer server;
    std::string index = "<html><head><title>Shop</title></head><body>";
    for (const auto& page : late_pages()) {
        // The index links to each late page in plain HTML, so the crawl reaches them all whichever
        // way the index itself is fetched.
        index += "<a href=\"" + page.path + "\">" + page.path + "</a> ";
        // The page is captured by value because the loop variable is gone by the time the server
        // answers.
        server.route(page.path, [page](const HttpRequest&) {
            return HttpResponse::html("<!doctype html><html><head><title>" + page.path.substr(1) +
                                      "</title></head><body>" + page.body + "</body></html>");
        });
    }
    // Registered after the loop because the handler copies `index`; set earlier, it would serve an
    // index without the links.
    server.route("/", [index](const HttpRequest&) { return HttpResponse::html(index + "</body></html>"); });
    server.route("/api/items", [](const HttpRequest&) {
        auto r = HttpResponse::json(R"({"title":"Spring catalogue","items":[1,2,3]})");
        // Holds back the data past the load of the document, so the page has to be kept open for a
        // request that is still running.
        r.delay = 1500ms;
        return r;
    });
    // Serves the links that the late pages write, /child, /item/3 and /result/9 among them, as
    // pages with no links of their own.
    server.fallback([](const HttpRequest& r) {
        return HttpResponse::html("<html><head><title>" + r.path + "</title></head><body><p>Leaf.</p></body></html>");
    });

    // Each mode gets its own database and pool, so the second crawl cannot profit from pages or
    // windows of the first.
    for (std::string mode : {"full", "hybrid"}) {
        SCOPED_TRACE(mode);
        auto dir = fs::temp_directory_path() / ("qv-render-late-" + mode + std::to_string(::getpid()));
        fs::create_directories(dir);
        crawl::CrawlServices services{
            .emit = [](std::string_view, const json&) {},
            .db = std::make_shared<database::DbState>((dir / "crawler.db").string()),
            .render = [pool = std::make_shared<render::RenderPool>(g_app, render::RenderPoolOptions{.windows = 4})](
                          const crawl::RenderRequest& r) { return crawl::fetch_page_rendered(*pool, r); }};
        // Two steps are needed: from the index to a late page, and from there to the links its
        // script wrote. The locale is set because the note checked below is compared in English.
        auto settings = crawl::resolve_settings(
            {.url = server.url("/"), .max_depth = 2, .concurrency = 4, .render_mode = mode, .locale = "en-US"});
        auto result = crawl::run_crawl(services, settings.value());
        ASSERT_TRUE(result) << result.error();
        std::map<std::string, CrawlResult> records;
        // Cuts the server's address off the front, so that a record is found by its path, such as
        // "/child", whatever port the server has.
        for (auto& p : (*result)->take()) records[p.url.substr(server.url("").size())] = p;

        for (const auto& page : late_pages()) {
            SCOPED_TRACE(page.path);
            EXPECT_EQ(records[page.path].h1, page.h1);
        }
        EXPECT_TRUE(records.contains("/child")) << "the link the timer wrote was followed";
        EXPECT_TRUE(records.contains("/item/3")) << "the links the data request brought were followed";
        // The counter runs from 0 to 9, one result each 200 ms, so /result/9 is written about two
        // seconds after the load. A capture taken during a short pause between two results would
        // miss it.
        EXPECT_TRUE(records.contains("/result/9")) << "the last result appended was there";
        EXPECT_EQ(records["/late-main"].error, "");
        EXPECT_EQ(records["/search"].error, "");
        // The text changes each 100 ms and never comes to rest. The page is still recorded with
        // its heading, and the note in the error field tells it apart from the pages that did
        // settle, whose field stays empty.
        EXPECT_EQ(records["/ticker"].error, crawl::unsettled_note("en-US")) << "captured at the bound, and said so";
        EXPECT_EQ(records["/"].error, "");
        fs::remove_all(dir);
    }
}

// The browser engine's web processes under this process (they may sit under the sandbox's
// launcher), by the name in /proc/<pid>/stat.
std::size_t web_processes() {
    std::map<int, std::pair<int, std::string>> all;  // pid → (parent, name)
    for (const auto& e : fs::directory_iterator("/proc")) {
        int pid = std::atoi(e.path().filename().c_str());
        // Entries that are not processes, such as "meminfo", convert to 0 and are skipped.
        if (pid <= 0) continue;
        std::string text;
        if (FILE* f = std::fopen((e.path() / "stat").c_str(), "r")) {  // the process may be gone by now
            char buf[1024];
            text.assign(buf, std::fread(buf, 1, sizeof buf, f));
            std::fclose(f);
        }
        // The name stands in parentheses and may contain some itself, hence the first opening and
        // the last closing one. If the file could not be read the text is empty and the entry is
        // skipped here.
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        // After the closing parenthesis come a space, a one-letter state and another space, so the
        // parent's id starts four characters on: in "42 (name) S 17" that is the 17.
        all[pid] = {std::atoi(text.c_str() + close + 4), text.substr(open + 1, close - open - 1)};
    }
    std::size_t count = 0;
    for (const auto& [pid, entry] : all) {
        // Linux cuts the name to 15 characters, so "WebKitWebProcess" is listed without its last
        // letter; searching for the full word would find nothing.
        if (entry.second.find("WebProces") == std::string::npos) continue;
        // Climbs from parent to parent until it meets this process, so a launcher in between does
        // not matter. It gives up at process 1 or at a parent that the scan did not see.
        for (int up = entry.first; up > 1 && all.contains(up); up = all[up].first)
            if (up == ::getpid()) {
                ++count;
                break;
            }
    }
    return count;
}

TEST(RenderedCrawl, ACrawlReusesItsWindowsAndLeavesNoneBehind) {
    HttpServer server;
    constexpr int kPages = 40;
    // Page n links to pages 3n+1 to 3n+3 below 40: page 0 to 1, 2 and 3, page 12 to 37, 38 and 39,
    // page 13 to none. Each page but the first thus has exactly one parent, and the crawl must
    // visit all forty.
    server.fallback([](const HttpRequest& r) {
        // Skips "/p/" to read the number; a path too short to have one counts as page 0.
        int n = r.path.size() > 3 ? std::atoi(r.path.c_str() + 3) : 0;
        std::string links;
        for (int k = 1; k <= 3; ++k)
            if (3 * n + k < kPages) links += "<a href=\"/p/" + std::to_string(3 * n + k) + "\">child</a> ";
        return HttpResponse::html("<html><head><title>Page " + std::to_string(n) + "</title></head><body><p>Words of page " +
                                  std::to_string(n) + ".</p>" + links + "</body></html>");
    });
    auto dir = fs::temp_directory_path() / ("qv-render-pool-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto db = std::make_shared<database::DbState>((dir / "crawler.db").string());
    // Taken before the pool exists, because web processes of earlier tests may still be running;
    // the checks below look at the difference.
    std::size_t processes_before = web_processes();
    // Asking for a number uses it up, so the next window gets the one after it. If this call gives
    // 5 and eight windows open as 6 to 13, the call after the crawl gives 14, and 14 - 6 is the
    // number of windows opened.
    std::uint64_t first_label = render::next_window_number() + 1;
    std::mutex most_mutex;
    std::size_t most_windows = 0, most_processes = 0;
    {
        // Eight windows, four to a web process.
        auto pool = std::make_shared<render::RenderPool>(g_app, render::RenderPoolOptions{.windows = 8, .windows_per_process = 4});
        crawl::CrawlServices services{
            .emit = [](std::string_view, const json&) {},
            .db = db,
            .render = [&, pool](const crawl::RenderRequest& r) {
                auto page = crawl::fetch_page_rendered(*pool, r);
                // Renders finish on several threads, so the maxima are taken under the lock. They
                // are sampled after each page, while the pool still holds its windows.
                std::lock_guard lock(most_mutex);
                most_windows = std::max(most_windows, pool->open_windows());
                std::size_t processes = web_processes();
                // The counts are unsigned: if old processes have ended meanwhile, subtracting
                // without this test would wrap to a huge number.
                if (processes > processes_before) most_processes = std::max(most_processes, processes - processes_before);
                return page;
            }};
        auto settings = crawl::resolve_settings({.url = server.url("/p/0"), .concurrency = 8, .render_mode = "full"});
        auto result = crawl::run_crawl(services, settings.value());
        ASSERT_TRUE(result) << result.error();
        std::set<std::string> titles;
        for (const auto& p : (*result)->take()) titles.insert(p.title);
        // Equal titles collapse in the set, so forty of them mean that no page was recorded with
        // the document of another one from a reused window.
        EXPECT_EQ(titles.size(), static_cast<std::size_t>(kPages)) << "every page once, each with its own document";
        EXPECT_LE(most_windows, 8u);
        // Shows that the count finds the processes at all; without it the upper limit would also
        // pass on zero.
        EXPECT_GE(most_processes, 1u);
        // Eight windows at four to a process need two.
        EXPECT_LE(most_processes, 2u) << "windows share their web processes";
    }
    // The callback and the pool went with the block above, which is what sets the windows closing;
    // inside it they would rightly still be open.
    std::uint64_t last_label = render::next_window_number();
    EXPECT_LE(last_label - first_label, 8u) << "windows are reused from page to page";
    for (std::uint64_t n = first_label; n < last_label; ++n) EXPECT_TRUE(window_gone(count_label_after(n)));
    std::size_t processes_after = web_processes();
    // Processes end some time after their windows, so they are given up to ten seconds.
    for (int i = 0; i < 100 && processes_after > processes_before; ++i) {
        std::this_thread::sleep_for(100ms);
        processes_after = web_processes();
    }
    EXPECT_LE(processes_after, processes_before) << "the crawl's web processes end with it";
    fs::remove_all(dir);
}

TEST(RenderedCrawl, ARefusedConnectionEndsTheRenderAtOnce) {
    // Nothing listens on this port, so the connection is refused and no answer has to be waited
    // for.
    std::string url = "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/page";
    crawl::RenderRequest request{.url = url, .user_agent = "Mozilla/5.0 QuorvaneTest", .status = 0};
    HttpServer server;
    server.route("/ok", [](const HttpRequest&) { return HttpResponse::html("<html><body>ok</body></html>"); });
    render::RenderPool pool(g_app, {});
    std::string label = count_label_after(render::next_window_number() + 1);
    // Renders a good page first, so that the window exists and has proved usable: the time below
    // then covers the refused load alone, and the label belongs to a window that really was open.
    ASSERT_TRUE(crawl::fetch_page_rendered(pool, request_for(server, "/ok", 200)));
    auto started = std::chrono::steady_clock::now();
    auto page = crawl::fetch_page_rendered(pool, request);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind, crawl::FetchFailure::render_load);
    EXPECT_THAT(page.error().text, HasSubstr("页面加载失败: " + url));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // The pool is still alive here, so the window can only have gone because of the failed page.
    EXPECT_TRUE(window_gone(label)) << "a window that failed a page is not used again";
}

TEST(RenderedCrawl, AMillionCharacterPageArrivesWhole) {
    // Emoji are two UTF-16 units each, so a 500,000-unit cut falls inside one of them in one of
    // the two pages; the pieces must still join into the whole page.
    for (std::string lead : {"", "a"}) {
        // A server for each pass, so that the request count at the end starts from zero both
        // times.
        HttpServer server;
        std::string body;
        // Four bytes each in UTF-8 and two units in UTF-16: about 2.4 million bytes and 1.2
        // million units, so the page needs more than one cut. The one-letter lead moves the text
        // by one unit, and with it the place of the cut.
        for (int i = 0; i < 600000; ++i) body += "\xF0\x9F\x98\x80";  // U+1F600
        server.route("/big", [&](const HttpRequest&) {
            return HttpResponse::html("<html><head></head><body>" + lead + body + "<p id=end>end</p></body></html>");
        });
        render::RenderPool pool(g_app, {});
        auto page = crawl::fetch_page_rendered(pool, request_for(server, "/big", 200));
        ASSERT_TRUE(page) << page.error().text;
        const std::string& html = page->html;
        std::size_t emoji = 0;
        // Steps over the four bytes of each match. An emoji broken at a cut would no longer match,
        // so the count would fall short.
        for (std::size_t at = html.find("\xF0\x9F\x98\x80"); at != std::string::npos; at = html.find("\xF0\x9F\x98\x80", at + 4))
            ++emoji;
        EXPECT_EQ(emoji, 600000u);
        // The page was sent without quotes around the id. Finding them shows that the text comes
        // from the rendered document, and finding this last element that its end arrived too.
        EXPECT_THAT(html, HasSubstr("<p id=\"end\">end</p>"));
        EXPECT_EQ(page->record.status_code, 200);
        EXPECT_EQ(page->record.content_type, "text/html");
        EXPECT_EQ(page->record.url, server.url("/big"));
        EXPECT_EQ(server.request_count(), 1u) << "a known status sends no probe";
    }
}

TEST(RenderedCrawl, APageThatNeverFinishesTimesOutAndItsWindowCloses) {
    HttpServer server;
    server.route("/stuck", [&](const HttpRequest&) {
        HttpResponse r = HttpResponse::html("<html><body>" + std::string(300, 'z'));
        r.chunked = true;
        r.trickle_bytes = 1;
        // After the first byte the next one is a minute away, far beyond the three seconds allowed
        // below, so the load cannot finish first.
        r.trickle_delay = 60s;  // the document never completes
        return r;
    });
    std::string label = count_label_after(render::next_window_number() + 1);
    auto started = std::chrono::steady_clock::now();
    // The temporary pool ends with this statement, so the window has to close even though its page
    // was still loading.
    auto page = crawl::fetch_page_rendered(*new_pool(), request_for(server, "/stuck", 200), 3s);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind, crawl::FetchFailure::render_timeout);
    EXPECT_EQ(page.error().text, "JS 渲染超时（45s），请确认目标站可访问: " + server.url("/stuck"));
    // The lower limit shows that the render did wait for its time to run out and did not fail
    // early for another reason.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(window_gone(label));
    server.stop();
}

TEST(RenderedCrawl, ProbesTheStatusWhenNoneIsKnownAndClosesTheWindow) {
    HttpServer server;
    server.route("/p", [](const HttpRequest& r) {
        // HEAD and GET answer differently on purpose: a recorded 405 can only have come from the
        // probe, since the page itself is served normally.
        if (r.method == "HEAD") return HttpResponse::status_only(405);
        return HttpResponse::html("<html><body><div id=root>" + std::string(60, 'r') + "</div></body></html>");
    });
    std::string label = count_label_after(render::next_window_number() + 1);
    auto page = crawl::fetch_page_rendered(*new_pool(), request_for(server, "/p"));
    ASSERT_TRUE(page) << page.error().text;
    EXPECT_EQ(page->record.status_code, 405);
    // The probe has to come before the window's own request, and below it must carry the same user
    // agent as the render request, so that the server does not treat the two differently.
    EXPECT_EQ(server.requests().front().method, "HEAD");
    EXPECT_EQ(server.requests().front().header("User-Agent"), "Mozilla/5.0 QuorvaneTest");
    EXPECT_TRUE(window_gone(label));
}

}  // namespace

// Loading pages and closing windows need the main loop, so a plain test main would not do: a test
// that waited on the main thread would hold up the very work it was waiting for.
int main(int argc, char** argv) { return tessaloom::testing::run_windowed_tests(argc, argv, "crawl-render-test", g_app); }
