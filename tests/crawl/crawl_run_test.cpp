// The crawl from start URL to answer against a real loopback site and a real database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crawl/crawl_fixture.hpp"
#include "crawl/page_parser.hpp"

namespace qv_test {
namespace {

using tessaloom::crawl::CrawlArgs;
using tessaloom::crawl::cancel_running_crawls;
using tessaloom::crawl::running_crawls;
using tessaloom::crawl::set_running_crawls_paused;
using tessaloom::crawl::kUnlimited;
using tessaloom::crawl::RenderMode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each row runs through resolve_settings and compares the two resolved numbers. A worker count
// that is absent, 0 or 201 becomes 5, while 200 is kept, so the upper bound lies at 200. Without a
// per_host of its own a crawl gets four permits a worker: 3 workers give 12, 200 give 800.
TEST(CrawlSettingsTest, ResolvesLimitsWorkersAndModes) {
    struct Case {
        std::optional<std::uint64_t> concurrency, per_host;
        std::size_t workers, permits;
    };
    // The last three rows hold the workers at 5 and vary per_host. 300 and 0 end at 20, the same
    // as giving none, and 7 is taken as it is, even though it is no multiple of the workers.
    for (auto c : {Case{std::nullopt, std::nullopt, 5, 20}, Case{0, std::nullopt, 5, 20},
                   Case{201, std::nullopt, 5, 20}, Case{200, std::nullopt, 200, 800}, Case{3, std::nullopt, 3, 12},
                   Case{5, 300, 5, 20}, Case{5, 0, 5, 20}, Case{5, 7, 5, 7}}) {
        CrawlArgs a{.url = "site.test", .concurrency = c.concurrency, .per_host = c.per_host};
        auto s = tessaloom::crawl::resolve_settings(a);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->concurrency, c.workers);
        EXPECT_EQ(s->per_host, c.permits);
    }
    // Sets the same address on whatever arguments it is given, so the calls below name only the
    // setting they are about. value() throws when the settings are refused, which fails the test
    // at that call.
    auto resolved = [](CrawlArgs a) {
        a.url = "site.test/a#top";
        return tessaloom::crawl::resolve_settings(a).value();
    };
    auto s = resolved(CrawlArgs{.max_depth = 0, .max_pages = 7, .resume_task_id = 4});
    EXPECT_EQ(s.start_url, "https://site.test/a");
    EXPECT_EQ(s.resume_task_id, 4);
    EXPECT_EQ(s.max_depth, kUnlimited);
    EXPECT_EQ(s.max_pages, 7u);
    EXPECT_EQ(s.render_mode, RenderMode::static_only);
    EXPECT_EQ(s.locale, "en-US");
    // use_js_render decides the mode only while render_mode is absent: alone it selects full, and
    // next to "hybrid" the text wins.
    EXPECT_EQ(resolved(CrawlArgs{.use_js_render = true}).render_mode, RenderMode::full);
    EXPECT_EQ(resolved(CrawlArgs{.use_js_render = true, .render_mode = "hybrid"}).render_mode, RenderMode::hybrid);
    // The mode's name is compared exactly: any other text is the hybrid mode.
    EXPECT_EQ(resolved(CrawlArgs{.render_mode = "static"}).render_mode, RenderMode::static_only);
    EXPECT_EQ(resolved(CrawlArgs{.render_mode = "FULL"}).render_mode, RenderMode::hybrid);
    EXPECT_EQ(resolved(CrawlArgs{.render_mode = "Static"}).render_mode, RenderMode::hybrid);
    // The default locale stands in for an absent value, not for an empty one. The empty text is
    // passed on, and the refusal test below shows that it is then answered in Chinese.
    EXPECT_EQ(resolved(CrawlArgs{.locale = ""}).locale, "");
}

TEST(CrawlSettingsTest, NormalizesTheStartUrl) {
    using tessaloom::crawl::normalize_start_url;
    EXPECT_EQ(normalize_start_url("example.com/a"), "https://example.com/a");
    EXPECT_EQ(normalize_start_url("http://example.com"), "http://example.com");
    EXPECT_EQ(normalize_start_url("https://example.com/"), "https://example.com/");
    EXPECT_EQ(normalize_start_url("HTTPS://Example.com/A"), "https://Example.com/A");
    EXPECT_EQ(normalize_start_url("  http://example.com  "), "http://example.com");
    EXPECT_EQ(normalize_start_url(" example.com"), "https://example.com");
}

// The address is refused by its .pdf ending, before a task row is written, so the table of tasks
// must still be empty after all six rounds. That matters to Continue, which would otherwise find
// tasks that hold nothing.
TEST_F(CrawlFixture, RefusesANonPageStartUrlInTheCallersLanguage) {
    struct Case {
        std::optional<std::string> locale;
        bool english;
    };
    // The locale is matched exactly: absent, "en" and "en-US" are answered in English, and the
    // other texts here, "en-us" with its small letters among them, in Chinese.
    for (auto c : {Case{std::nullopt, true}, Case{"en", true}, Case{"en-US", true}, Case{"en-us", false},
                   Case{"zh-CN", false}, Case{"", false}}) {
        CrawlArgs a{.url = "https://example.com/report.pdf", .locale = c.locale};
        auto r = crawl(a);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.english ? "The start URL is not a crawlable web page (images, archives, documents are skipped)"
                                       : "起始网址不是可抓取的网页（图片、压缩包、文档等资源文件已跳过）");
    }
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_tasks"), 0);
}

TEST_F(CrawlFixture, CrawlsASiteOnceAndStoresEveryPage) {
    // Three of these links lead back to the start page in different spellings: "/", "#top" and the
    // full address. The link to another host must be left alone, since the answer below holds this
    // site's three pages and no failed record for elsewhere.invalid.
    page("/", {"/a", "/b", "/", "#top", "http://elsewhere.invalid/x", server.url("/")});
    page("/a", {"/b/", "/"});  // the same page as "/b"
    // The relative link "b" resolves against /b to /b itself, so this page links to itself and
    // back to /a. A crawl that did not remember visited addresses would go round here without end.
    page("/b", {"/a", "b"});
    auto r = crawl(args("/"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"), server.url("/a"), server.url("/b")));
    for (const auto& p : *r) EXPECT_EQ(p.status_code, 200);

    std::map<std::string, int> hits;
    // Looking up a path that was not requested inserts a 0, which is why hits["/b/"] can be
    // compared like the others. The 0 shows that the slash form was folded into /b before
    // fetching, not after.
    for (const auto& q : server.requests()) ++hits[q.path];
    EXPECT_EQ(hits["/"], 1) << "the start page is not fetched again when linked";
    EXPECT_EQ(hits["/a"], 1);
    EXPECT_EQ(hits["/b"], 1);
    EXPECT_EQ(hits["/b/"], 0);

    // Every event names the crawl's task; a page event carries the record without its audit.
    const auto task = count_rows("SELECT id FROM crawl_tasks");
    // The expected event is built from the answered record: the audit is taken out, the task's id
    // is put in. The dumped texts are compared rather than the values because json's own
    // comparison takes 0 and 0.0 as equal, while a reader of the event would see a difference.
    auto pages = events.named("crawl-page");
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& p : pages) {
        const auto& record = *std::find_if(r->begin(), r->end(), [&](const auto& x) { return x.url == p["url"]; });
        json expected = json(record);
        expected.erase("seo_audit");
        expected["task_id"] = task;
        EXPECT_EQ(p.dump(), expected.dump());
        EXPECT_FALSE(record.seo_audit.empty());
    }
    auto progress = events.named("crawl-progress");
    // The first progress event is sent before anything is crawled and already counts the start
    // page as queued. The last one must leave the queue at 0 and the current address empty, so
    // that whoever shows the progress ends on a settled state.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().dump(),
              json({{"crawled", 0}, {"queue", 1}, {"current", server.url("/")}, {"task_id", task}}).dump());
    EXPECT_EQ(progress.back().dump(), json({{"crawled", 3}, {"queue", 0}, {"current", ""}, {"task_id", task}}).dump());
    for (const auto& p : progress) EXPECT_EQ(p["task_id"], task);

    // /b is linked by both / and /a, yet its parent is the start page: the page that led to an
    // address first stays its parent. The start page has no parent and carries an empty text.
    for (const auto& p : *r) {
        EXPECT_EQ(p.parent_url, p.url == server.url("/") ? "" : server.url("/")) << p.url;
    }
    EXPECT_EQ(stored_pages(), 3);
    EXPECT_EQ(count_rows("SELECT page_count FROM crawl_tasks"), 3);
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_pages WHERE simhash = 0"), 3) << "20 words: no fingerprint";
}

// Depth counts links from the start page: / is at 0, /a at 1, and /b would be at 2. A link beyond
// the limit must not even be requested, so the server's log is checked as well as the answer.
TEST_F(CrawlFixture, StopsAtTheDepthLimit) {
    page("/", {"/a"});
    page("/a", {"/b"});
    page("/b", {"/c"});
    auto a = args("/");
    a.max_depth = 1;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"), server.url("/a")));
    // Guards the loop below, which would pass without checking anything if the log were empty.
    EXPECT_FALSE(server.requests().empty());
    for (const auto& q : server.requests()) EXPECT_NE(q.path, "/b");
}

// The limit stops new pages from being taken up but does not cut off pages being fetched. When the
// third page is finished, the other four of the five workers may each hold one more, so the answer
// lies between 3 and 3 + 4 = 7 pages.
TEST_F(CrawlFixture, StopsNearThePageLimitWithEveryPageInHandFinished) {
    std::vector<std::string> links;
    for (int i = 0; i < 40; ++i) links.push_back("/p" + std::to_string(i));
    page("/", links);
    server.fallback([](const HttpRequest&) {
        HttpResponse r = HttpResponse::html(page_html({}));
        // The delay keeps several fetches open at once, so that the limit is reached while other
        // workers still hold pages.
        r.delay = 20ms;
        return r;
    });
    auto a = args("/");
    a.max_pages = 3;
    a.concurrency = 5;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GE(r->size(), 3u);
    EXPECT_LE(r->size(), 7u);
    EXPECT_EQ(stored_pages(), static_cast<std::int64_t>(r->size()));
}

// The site changes between the runs, which tells the two sources of links apart. / is fetched
// again, so its new link /c is found and leads to /d. /a is already stored, so its old, empty list
// of links is used and its new link /e stays unseen. That makes 3 + 2 = 5 rows in the task.
TEST_F(CrawlFixture, ResumesATaskWithoutRepeatingItsPagesAndStartsFreshWithoutOne) {
    page("/", {"/a", "/b"});
    page("/a", {});
    page("/b", {});
    ASSERT_TRUE(crawl(args("/")));
    std::int64_t task = count_rows("SELECT id FROM crawl_tasks");

    page("/", {"/a", "/b", "/c"});
    page("/a", {"/e"});
    page("/c", {"/d"});
    page("/d", {});
    page("/e", {});
    auto a = args("/");
    a.resume_task_id = task;
    auto resumed = crawl(a);
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_THAT(urls_of(*resumed), ElementsAre(server.url("/c"), server.url("/d")))
        << "the start page is asked again and its new links followed";
    EXPECT_EQ(events.named("crawl-page").size(), 5u);  // 3 of the first run, 2 of this one
    EXPECT_EQ(stored_pages(task), 5);
    // Must be counted before the next crawl: the server's log covers all runs so far, and the
    // fresh crawl below requests /, /a and /e as well.
    std::map<std::string, int> hits;
    for (const auto& q : server.requests()) ++hits[q.path];
    EXPECT_EQ(hits["/"], 2);
    EXPECT_EQ(hits["/a"], 1) << "a stored page is not fetched again: its stored links stand for it";
    EXPECT_EQ(hits["/e"], 0);

    // Six pages now, because /a is fetched anew and its link /e is followed. They go to a second
    // task, so the table holds 5 + 6 = 11 rows while the first task keeps its 5.
    auto again = crawl(args("/"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 6u) << "a crawl without a task to resume starts from scratch";
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_tasks"), 2) << "in a task of its own";
    EXPECT_EQ(stored_pages(task), 5);
    EXPECT_EQ(stored_pages(), 11);

    a.resume_task_id = 4242;
    ASSERT_TRUE(crawl(a));
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_tasks"), 3) << "an unknown task starts a new one";
}

// A Disallow value is a prefix of the path, not a folder name, so "/private" also shuts out
// /privateer. Disallowed links leave no trace: no request, no record in the answer and no page
// event.
TEST_F(CrawlFixture, ObeysRobotsTxtFetchedOncePerOrigin) {
    server.route("/robots.txt", [](const HttpRequest&) {
        return HttpResponse::text("User-agent: *\nDisallow: /private\n");
    });
    page("/", {"/private/x", "/privateer", "/public"});
    page("/public", {});
    auto a = args("/");
    a.concurrency = 1;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"), server.url("/public")));
    std::map<std::string, int> hits;
    for (const auto& q : server.requests()) ++hits[q.path];
    EXPECT_EQ(hits["/robots.txt"], 1);
    EXPECT_EQ(hits["/private/x"], 0);
    EXPECT_EQ(hits["/privateer"], 0);
    EXPECT_EQ(events.named("crawl-page").size(), 2u);
    for (const auto& q : server.requests())
        if (q.path == "/robots.txt") {
            EXPECT_THAT(q.header("User-Agent"), HasSubstr("Chrome/132"));
        }
}

// The rule under test: an answer of 404 or 410 means the site has no rules and is crawled whole. A
// 5xx answer or a timeout leaves the rules unknown, and then no page may be fetched. Such a crawl
// still succeeds, with one record for the start page that has status 0 and gives the reason.
TEST_F(CrawlFixture, RobotsTxtMissingAllowsAllButAServerErrorOrNoAnswerKeepsOffTheSite) {
    page("/", {"/a"});
    page("/a", {});
    // The "slow" case answers after 2 s, ten times this limit, so each of its attempts times out.
    // The short pause keeps the three retries of the failing cases from stretching the test.
    robots_timeout = 200ms;
    robots_retry_pause = 10ms;
    struct Case {
        const char* name;
        HttpResponse robots;
        const char* reason;  // "" when the site is crawled
        const char* locale = "en-US";
    };
    HttpResponse slow = HttpResponse::text("User-agent: *\nAllow: /\n");
    slow.delay = 2s;
    const Case cases[] = {
        {"404", HttpResponse::status_only(404), ""},
        {"410", HttpResponse::status_only(410, "gone"), ""},
        {"500", HttpResponse::status_only(500, "Internal Server Error"), "无法读取该站点的 robots.txt（HTTP 500）", "zh-CN"},
        {"503", HttpResponse::status_only(503).with_header("Retry-After", "120"), "robots.txt could not be read (HTTP 503)"},
        {"slow", slow, "robots.txt could not be read (operation timed out)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case gives it an origin and a request log of its own. The count of 4
        // below could not be exact if the cases shared one.
        HttpServer site;
        site.route("/robots.txt", [robots = c.robots](const HttpRequest&) { return robots; });
        site.route("/", [&](const HttpRequest&) { return HttpResponse::html(page_html({"/a"})); });
        site.route("/a", [](const HttpRequest&) { return HttpResponse::html(page_html({})); });
        CrawlArgs a;
        a.url = site.url("/");
        a.locale = c.locale;
        LogCapture logs("debug");
        auto r = crawl(a);
        ASSERT_TRUE(r) << r.error();
        std::vector<std::string> pages;
        for (const auto& q : site.requests())
            if (q.path != "/robots.txt") pages.push_back(q.path);
        if (std::string_view(c.reason).empty()) {
            EXPECT_EQ(r->size(), 2u);
            EXPECT_THAT(pages, ElementsAre("/", "/a"));
            continue;
        }
        EXPECT_TRUE(pages.empty()) << "no page is fetched while robots.txt cannot be read";
        ASSERT_EQ(r->size(), 1u);
        const auto& start = r->front();
        EXPECT_EQ(start.url, site.url("/"));
        EXPECT_EQ(start.status_code, 0);
        EXPECT_THAT(start.error, HasSubstr(c.reason));
        EXPECT_EQ(site.request_count(), 4u) << "asked once and retried three times";
        EXPECT_THAT(logs.text(), HasSubstr("robots.txt of " + site.origin() + " could not be had"));
    }
}

// fetch_add returns the count before the call, so requests 1 and 2 get a 503 and the third gets
// the rules. Those late rules must still be obeyed, which is why /private/b is missing from the
// answer, and no page may carry an error left over from the failed attempts.
TEST_F(CrawlFixture, RobotsTxtThatRecoversLetsTheCrawlGoOn) {
    auto asked = std::make_shared<std::atomic<int>>(0);
    server.route("/robots.txt", [asked](const HttpRequest&) {
        if (asked->fetch_add(1) < 2) return HttpResponse::status_only(503, "Service Unavailable");
        return HttpResponse::text("User-agent: *\nDisallow: /private\n");
    });
    page("/", {"/a", "/private/b"});
    page("/a", {"/c"});
    page("/c", {});
    robots_retry_pause = 10ms;
    auto a = args("/");
    a.locale = "zh-CN";
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"), server.url("/a"), server.url("/c")));
    for (const auto& p : *r) EXPECT_EQ(p.error, "") << p.url;
    EXPECT_EQ(asked->load(), 3);
}

// /flaky drops two connections and answers the third, which is within the first attempt plus three
// retries. /dead uses up all four. It is still recorded, with status 0 and the page that linked
// it, so the broken link remains visible in the answer and in the database.
TEST_F(CrawlFixture, RetriesFailedFetchesAndRecordsAPageThatNeverLoads) {
    auto flaky_calls = std::make_shared<std::atomic<int>>(0);
    page("/", {"/flaky", "/dead"});
    server.route("/flaky", [flaky_calls](const HttpRequest&) {
        // The connection closes before any answer, as a server that drops requests under load does.
        if (flaky_calls->fetch_add(1) < 2) return HttpResponse{.raw = ""};
        return HttpResponse::html(page_html({}));
    });
    server.route("/dead", [](const HttpRequest&) { return HttpResponse{.raw = ""}; });
    LogCapture logs("debug");
    ::testing::internal::CaptureStdout();
    auto r = crawl(args("/"));
    // Taken before the assertions on purpose: a failing ASSERT leaves the test at once, and a
    // capture left open would swallow later output and abort the next test that starts one.
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 3u);
    for (const auto& p : *r) {
        if (p.url == server.url("/flaky")) {
            EXPECT_EQ(p.status_code, 200);
        }
        if (p.url == server.url("/dead")) {
            EXPECT_EQ(p.status_code, 0);
            EXPECT_EQ(p.parent_url, server.url("/"));
            EXPECT_TRUE(p.title.empty() && p.internal_links.empty() && p.seo_audit.empty());
        }
    }
    EXPECT_EQ(flaky_calls->load(), 3);
    EXPECT_THAT(out, HasSubstr("Error crawling " + server.url("/dead") + " (after 3 retries): Request failed for " +
                               server.url("/dead") + ": "));
    std::string log = logs.text();
    for (const char* n : {"Retry 1/3 for ", "Retry 2/3 for ", "Retry 3/3 for "})
        EXPECT_THAT(log, HasSubstr(std::string(n) + server.url("/dead") + " after "));
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM crawl_pages WHERE status_code = 0"), 1);
}

// The chain /old, /mid, /new yields one record, under /new. Its parent is the page that held the
// link, not a step of the chain, and /kid, found on the final page, has /new as its parent. The
// expected list is in address order, not in the order of the crawl: /kid stands before /new, which
// led to it.
TEST_F(CrawlFixture, RecordsRedirectedPagesUnderTheirFinalAddress) {
    page("/", {"/old"});
    server.route("/old", [](const HttpRequest&) { return HttpResponse::redirect("/mid", 301); });
    server.route("/mid", [](const HttpRequest&) { return HttpResponse::redirect("/new", 302); });
    page("/new", {"/kid"});
    page("/kid", {});
    auto r = crawl(args("/"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"), server.url("/kid"), server.url("/new")));
    for (const auto& p : *r) {
        if (p.url == server.url("/kid")) {
            EXPECT_EQ(p.parent_url, server.url("/new"));
        }
        // The page that linked the first address: the link graph follows the redirect from it.
        if (p.url == server.url("/new")) {
            EXPECT_EQ(p.parent_url, server.url("/"));
        }
    }
}

// The address /doc has no ending that gives it away, so it has to be fetched, and it is dropped by
// the content type of its answer. An error page is kept because a broken link is a finding, but it
// gets no audit.
TEST_F(CrawlFixture, DropsNonPagesAndKeepsErrorStatuses) {
    page("/", {"/doc", "/missing"});
    server.route("/doc", [](const HttpRequest&) { return HttpResponse::text("%PDF-1.4", "application/pdf"); });
    auto r = crawl(args("/"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_THAT(urls_of(*r), ElementsAre(server.url("/"), server.url("/missing")));
    for (const auto& p : *r) {
        if (p.url == server.url("/missing")) {
            EXPECT_EQ(p.status_code, 404);
            EXPECT_TRUE(p.seo_audit.empty());
        }
    }
}

// Four workers compete for two permits, and the highest number of overlapping requests must be
// exactly 2: more would break the limit, fewer would mean the permits were not all used. Only the
// eight linked pages reach the fallback, so / is not counted.
TEST_F(CrawlFixture, KeepsToThePerHostPermits) {
    std::vector<std::string> links;
    for (int i = 0; i < 8; ++i) links.push_back("/p" + std::to_string(i));
    page("/", links);
    auto busy = std::make_shared<std::atomic<int>>(0);
    auto peak = std::make_shared<std::atomic<int>>(0);
    server.fallback([busy, peak](const HttpRequest&) {
        int now = ++*busy;
        // Raises the peak to `now` unless it is already as high. When another request changes the
        // peak in between, the failed exchange loads the new value into p and the test is made
        // again, so a higher peak is not overwritten by a lower one.
        for (int p = peak->load(); now > p && !peak->compare_exchange_weak(p, now);) {
        }
        std::this_thread::sleep_for(30ms);
        --*busy;
        return HttpResponse::html(page_html({}));
    });
    auto a = args("/");
    a.concurrency = 4;
    a.per_host = 2;
    auto r = crawl(a);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 9u);
    EXPECT_EQ(peak->load(), 2);
}

TEST_F(CrawlFixture, PausesAndResumesTheWorkers) {
    std::vector<std::string> links = {"/p0", "/p1", "/p2"};
    // The pause is set inside the handler, before the start page is answered, so the crawl cannot
    // know a link before it is paused. Pausing from the test's thread would race with the first
    // linked page.
    server.route("/", [links](const HttpRequest&) {
        set_running_crawls_paused(true);
        return HttpResponse::html(page_html(links));
    });
    page("/p0", {});
    page("/p1", {});
    page("/p2", {});
    auto s = services();
    // Runs on another thread because a paused crawl does not return, and this thread has to
    // release it.
    auto run = std::async(std::launch::async, [s, a = args("/")] { return resolve_and_run(s, a); });
    ASSERT_TRUE(server.wait_for_requests(2));  // robots.txt and the start page
    // 600 ms spans three looks at the flag, so a worker that ignored the pause would have sent a
    // third request by then.
    EXPECT_EQ(run.wait_for(600ms), std::future_status::timeout) << "paused workers hold their jobs";
    EXPECT_EQ(server.request_count(), 2u);
    auto released = std::chrono::steady_clock::now();
    set_running_crawls_paused(false);
    ASSERT_TRUE(server.wait_for_requests(3));
    EXPECT_LT(std::chrono::steady_clock::now() - released, 1s) << "workers look at the flag every 200 ms";
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
    auto r = run.get();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->size(), 4u);
}

TEST_F(CrawlFixture, CancelFinishesThePagesInHandAndDropsTheRest) {
    std::vector<std::string> links;
    for (int i = 0; i < 10; ++i) links.push_back("/p" + std::to_string(i));
    page("/", links);
    server.fallback([](const HttpRequest&) {
        HttpResponse r = HttpResponse::html(page_html({}));
        r.delay = 300ms;
        return r;
    });
    auto a = args("/");
    a.concurrency = 2;
    auto s = services();
    auto run = std::async(std::launch::async, [s, a] { return resolve_and_run(s, a); });
    // The third request shows that the start page is done and a worker holds a link. At this
    // moment the second worker may hold one too, hence the 2 to 3 records expected below.
    ASSERT_TRUE(server.wait_for_requests(3));  // robots.txt, the start page, the first link
    cancel_running_crawls();
    auto cancelled = std::chrono::steady_clock::now();
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    // Left to run, ten links on two workers at 300 ms each would take 5 x 300 = 1500 ms, so an
    // answer within this bound shows that the waiting links were dropped.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1500ms);
    auto r = run.get();
    ASSERT_TRUE(r);
    auto records = (*r)->take();
    EXPECT_GE(records.size(), 2u) << "the page in hand is finished";
    EXPECT_LE(records.size(), 3u);
    EXPECT_EQ(stored_pages(), static_cast<std::int64_t>(records.size()));
    // The final progress event reports an empty queue although links were dropped, and its count
    // equals the records answered, so the display does not stay at a half-done state.
    auto last = events.named("crawl-progress").back();
    EXPECT_EQ(last["queue"], 0);
    EXPECT_EQ(last["current"], "");
    EXPECT_EQ(last["crawled"], records.size());
}

TEST_F(CrawlFixture, CancelReachesWorkersWaitingInPause) {
    server.route("/", [](const HttpRequest&) {
        set_running_crawls_paused(true);
        return HttpResponse::html(page_html({"/a", "/b"}));
    });
    auto s = services();
    auto run = std::async(std::launch::async, [s, a = args("/")] { return resolve_and_run(s, a); });
    ASSERT_TRUE(server.wait_for_requests(2));
    // Longer than the 200 ms between two looks at the flag, so the workers are already waiting in
    // the pause when the cancel comes.
    std::this_thread::sleep_for(300ms);
    cancel_running_crawls();
    set_running_crawls_paused(false);  // un-pausing does not revive a cancelled crawl
    auto cancelled = std::chrono::steady_clock::now();
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1s);
    EXPECT_EQ(run.get().value()->size(), 1u);
    EXPECT_EQ(running_crawls(), 0u) << "an ended crawl is out of reach of pause and cancel";
}

// Pause and cancel apply to the crawls running at that moment and are not remembered. If the pause
// carried over, this crawl would hang; if the cancel did, it would end short of its two pages.
TEST_F(CrawlFixture, APauseOrCancelSentWhileNoCrawlRunsDoesNotReachTheNextOne) {
    page("/", {"/a"});
    page("/a", {});
    set_running_crawls_paused(true);
    cancel_running_crawls();
    auto started = std::chrono::steady_clock::now();
    auto r = crawl(args("/"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(CrawlFixture, AnswersWhenTheDatabaseCannotBeOpened) {
    fs::create_directories(dir / "blocked");
    db = std::make_shared<tessaloom::database::DbState>((dir / "blocked").string());  // a folder, not a file
    auto a = args("/");
    auto r = crawl(a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Database not initialized");
    a.locale = "zh-CN";
    EXPECT_EQ(crawl(a).error(), "数据库未初始化");
}

// Hybrid and full rendering with a stand-in for the hidden windows.
struct RenderCall {
    std::string url;
    // The status the static request saw, handed on so that the rendered page can be recorded with
    // it.
    std::optional<std::uint16_t> status;
};

// Replaces the fixture's renderer with a function that notes each call and answers a page titled
// "Rendered", while the server's pages are titled "Page". The title of a record therefore tells
// which of the two was kept. Workers may render at the same time, so the list is guarded by the
// mutex; the tests read it without the lock after crawl() has returned.
struct RenderModeTest : CrawlFixture {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<RenderCall>> calls = std::make_shared<std::vector<RenderCall>>();
    bool fail_render = false;
    std::map<std::string, std::vector<std::string>> rendered_links;  // by URL; none when absent

    void SetUp() override {
        render = [this, m = mutex, calls = calls](const tessaloom::crawl::RenderRequest& r)
            -> tessaloom::crawl::FetchResult {
            {
                std::lock_guard lock(*m);
                calls->push_back({r.url, r.status});
            }
            // Checked after the call is noted, so failed renderings are counted in `calls` too.
            if (fail_render)
                return std::unexpected(tessaloom::crawl::FetchError{
                    .kind = tessaloom::crawl::FetchFailure::render_timeout,
                    .text = "JS 渲染超时（45s），请确认目标站可访问: " + r.url,
                    .detail = r.url});
            // A rendered page replaces the static one with its links, so a page under test needs
            // its links listed in rendered_links as well. Without an entry it leads nowhere and
            // the crawl ends there.
            auto links = rendered_links.contains(r.url) ? rendered_links.at(r.url) : std::vector<std::string>{};
            return tessaloom::crawl::parse_page(page_html(links, 250, "Rendered"), r.url, r.url, r.status.value_or(0),
                                                "text/html", {}, r.site_root, r.site_twin, *r.keywords);
        };
    }
    std::string title_of(const std::vector<tessaloom::CrawlResult>& rs, const std::string& url) {
        for (const auto& p : rs)
            if (p.url == url) return p.title;
        // Differs from an empty title, so a page missing from the answer is not mistaken for one
        // recorded without a title, as /plain is in the full mode test.
        return "<none>";
    }
};

// Four pages set the bounds: / is HTML with little text and is rendered, /long has enough text and
// is not, /xhtml is short but not text/html and is not, and /gone is a short HTML error page that
// is rendered and keeps its 404. "FULL" and "Static" are not exact mode names, so they must behave
// just like "hybrid".
TEST_F(RenderModeTest, HybridRendersThinHtmlPagesWithTheirKnownStatus) {
    page("/", {"/long", "/xhtml", "/gone"}, 50);
    rendered_links[server.url("/")] = {"/long", "/xhtml", "/gone"};
    page("/long", {}, 300);
    server.route("/xhtml", [](const HttpRequest&) {
        return HttpResponse::html(page_html({}, 10), "application/xhtml+xml");
    });
    server.route("/gone", [](const HttpRequest&) {
        return HttpResponse{.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "gone"};
    });
    for (const char* mode : {"hybrid", "FULL", "Static"}) {
        calls->clear();
        auto a = args("/");
        a.render_mode = mode;
        auto r = crawl(a);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->size(), 4u);
        EXPECT_EQ(title_of(*r, server.url("/")), "Rendered") << mode;
        EXPECT_EQ(title_of(*r, server.url("/long")), "Page") << mode;
        EXPECT_EQ(title_of(*r, server.url("/xhtml")), "Page") << mode;
        EXPECT_EQ(title_of(*r, server.url("/gone")), "Rendered") << mode;
        std::map<std::string, std::optional<std::uint16_t>> seen;
        for (const auto& c : *calls) seen[c.url] = c.status;
        // The size is checked before the lookups below, because looking up an absent address would
        // add it to the map.
        EXPECT_EQ(seen.size(), 2u) << mode;
        EXPECT_EQ(seen[server.url("/")], 200);
        EXPECT_EQ(seen[server.url("/gone")], 404);
    }
    EXPECT_GT(count_rows("SELECT COUNT(*) FROM crawl_pages WHERE url LIKE '%/long' AND simhash != 0"), 0)
        << "a page kept from the static fetch keeps its HTML for the fingerprint";
}

// Rendering is an extra step in this mode: when it fails, the page already fetched is kept with
// its own status and title, and the failure does not turn it into a failed page.
TEST_F(RenderModeTest, HybridKeepsTheStaticPageWhenRenderingFails) {
    fail_render = true;
    page("/", {}, 50);
    auto a = args("/");
    a.render_mode = "hybrid";
    auto r = crawl(a);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].status_code, 200);
    EXPECT_EQ((*r)[0].title, "Page");
    EXPECT_EQ(calls->size(), 1u) << "a failed rendering is no failed fetch: no retry";
}

TEST_F(RenderModeTest, FullModeRendersOnlyWhatTheStaticRequestFoundToBeAPage) {
    // What static mode records for each URL is what full mode records; only HTML pages are
    // rendered, at their final address, with the status the static request saw.
    page("/", {"/doc.pdf", "/data", "/old", "/missing", "/plain"});
    rendered_links[server.url("/")] = {"/doc.pdf", "/data", "/old", "/missing", "/plain"};
    page("/new", {}, 30);
    server.route("/doc.pdf", [](const HttpRequest&) { return HttpResponse::text("%PDF-1.4 ...", "application/pdf"); });
    server.route("/data", [](const HttpRequest&) { return HttpResponse::json(R"({"a":1})"); });
    server.route("/old", [this](const HttpRequest&) { return HttpResponse::redirect(server.url("/new"), 301); });
    server.route("/missing", [](const HttpRequest&) {
        return HttpResponse{.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "<h1>missing</h1>"};
    });
    server.route("/plain", [](const HttpRequest&) { return HttpResponse::text("plain words here"); });

    // Reduces an answer to status and content type by address, so that two crawls compare equal
    // whatever order their pages finished in and whatever titles rendering gave them.
    auto summary = [](const std::vector<tessaloom::CrawlResult>& rs) {
        std::map<std::string, std::pair<int, std::string>> out;
        for (const auto& p : rs) out[p.url] = {p.status_code, p.content_type};
        return out;
    };
    auto a = args("/");
    a.render_mode = "static";
    auto statically = crawl(a);
    ASSERT_TRUE(statically) << statically.error();
    a.render_mode = "full";
    auto rendered = crawl(a);
    ASSERT_TRUE(rendered) << rendered.error();

    auto want = summary(*statically);
    for (auto& [url, row] : want)
        if (row.second.starts_with("text/html") && row.first == 200) row.second = "text/html";
    EXPECT_EQ(summary(*rendered), want);
    EXPECT_FALSE(want.contains(server.url("/doc.pdf")));
    EXPECT_FALSE(want.contains(server.url("/data")));
    EXPECT_EQ(want[server.url("/missing")].first, 404);
    EXPECT_EQ(title_of(*rendered, server.url("/")), "Rendered");
    EXPECT_EQ(title_of(*rendered, server.url("/plain")), "");

    // /old does not appear here: the static request follows the redirect first, and the renderer
    // is given /new with the 200 of the final answer, not the 301 of the first.
    std::map<std::string, std::optional<std::uint16_t>> seen;
    for (const auto& c : *calls) seen[c.url] = c.status;
    EXPECT_EQ(seen, (std::map<std::string, std::optional<std::uint16_t>>{{server.url("/"), 200}, {server.url("/new"), 200}}))
        << "the redirect's target is rendered, nothing that is not an HTML page is";
}

// Nothing listens on the closed port, so the static request that precedes every rendering fails. A
// new crawl of such a site still succeeds and answers one record with status 0, and the renderer
// is left out of it.
TEST_F(RenderModeTest, FullModeRecordsARefusedPageAsStaticModeDoes) {
    auto a = args("/");
    a.url = "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/";
    a.render_mode = "full";
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].status_code, 0) << "the failed-page record, after the static crawl's retries";
    EXPECT_TRUE(calls->empty()) << "a page that cannot be fetched is not rendered";
}

}  // namespace
}  // namespace qv_test
