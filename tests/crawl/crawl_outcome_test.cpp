// How a crawl ends when the world around it fails: storage that fills up, a site that is down when
// the crawl is continued, a cancel followed at once by a new crawl, and servers too slow for the
// time a page may take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <regex>
#include <tuple>

#include "crawl_fixture.hpp"
#include "loopback_site.hpp"

namespace qv_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using tessaloom::crawl::cancel_running_crawls;
using tessaloom::crawl::running_crawls;

// A file system of a few hundred kilobytes for the database, as a nearly full disk is. Mounting
// needs root (CI runs as root); without it the database's own page limit stands in, which fails
// writes with the same "database or disk is full".
class SmallDisk {
public:
    SmallDisk(fs::path at, std::size_t bytes) : at_(std::move(at)) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, size_option(bytes).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    /// Space comes back, as when the user frees some.
    bool grow(std::size_t bytes) {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, size_option(bytes).c_str()) == 0;
    }

private:
    static std::string size_option(std::size_t bytes) { return "size=" + std::to_string(bytes); }
    fs::path at_;
    bool mounted_ = false;
};

struct CrawlOutcomeTest : CrawlFixture {
    std::set<std::string> stored_keys(std::int64_t task) {
        auto conn = db->conn();
        return task_urls(*conn, task);
    }
    /// The database takes at most `bytes` more of its file (the stand-in for a full disk).
    void limit_database(std::size_t bytes) {
        auto conn = db->conn();
        const auto pages = scalar(*conn, "PRAGMA page_count") + static_cast<std::int64_t>(bytes / 4096);
        ASSERT_TRUE(conn->exec("PRAGMA max_page_count = " + std::to_string(pages)));
    }
};

TEST_F(CrawlOutcomeTest, PagesThatCouldNotBeStoredStopTheCrawlAndContinueFetchesThem) {
    constexpr std::size_t kRoom = 320 * 1024;  // room for the schema and part of the site
    LoopbackSite site{server};
    SmallDisk disk(dir / "small", kRoom);
    db = std::make_shared<tessaloom::database::DbState>((dir / "small" / "crawler.db").string());
    if (!disk.mounted()) limit_database(kRoom / 2);
    RecordProperty("small_disk", disk.mounted() ? "tmpfs" : "max_page_count");

    auto a = args("/");
    a.concurrency = 3;
    auto first = crawl(a);
    ASSERT_FALSE(first) << "a crawl that lost pages does not answer them as crawled";
    const std::regex said(
        "The disk is full: ([0-9]+) pages could not be stored and the crawl stopped\\. Free some space, then press "
        "Continue to fetch them\\.");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first.error(), m, said)) << first.error();
    const std::int64_t lost = std::stoll(m[1]);
    const std::int64_t task = newest_task();
    const std::int64_t stored = stored_pages(task);
    EXPECT_GT(lost, 0);
    EXPECT_GT(stored, 0);
    EXPECT_EQ(stored + lost, static_cast<std::int64_t>(events.named("crawl-page").size()))
        << "every page shown is either stored or counted as lost";
    EXPECT_EQ(finished(task), 0);
    RecordProperty("stored_before_full", static_cast<int>(stored));
    RecordProperty("lost", static_cast<int>(lost));

    if (disk.mounted())
        ASSERT_TRUE(disk.grow(64 << 20));
    else
        limit_database(64 << 20);
    a.resume_task_id = task;
    auto resumed = crawl(a);
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_EQ(stored_keys(task).size(), LoopbackSite::kPages);
    EXPECT_EQ(finished(task), 1);
}

TEST_F(CrawlOutcomeTest, ContinueWhileTheSiteIsDownSaysSoAndLeavesTheTaskUnfinished) {
    request_timeout = 1s;  // the refused connection's retries end with the page's time
    LoopbackSite site{server};
    site.cancel_after(50);
    auto a = args("/");
    a.concurrency = 1;
    ASSERT_TRUE(crawl(a));
    const std::int64_t task = newest_task();
    ASSERT_EQ(stored_pages(task), 50);
    ASSERT_EQ(finished(task), 0);

    server.stop();
    events.clear();
    a.resume_task_id = task;
    for (const auto& [locale, opening] : {std::pair{"en-US", "The start page could not be fetched ("},
                                          std::pair{"zh-CN", "无法抓取起始页面（"}}) {
        a.locale = locale;
        auto resumed = crawl(a);
        ASSERT_FALSE(resumed) << locale;
        EXPECT_THAT(resumed.error(), StartsWith(opening));
        EXPECT_THAT(resumed.error(), HasSubstr(std::string(locale) == "en-US" ? "press Continue again" : "再次点击“继续”"));
    }
    EXPECT_EQ(stored_pages(task), 50) << "no page of the site is recorded as failed while it is down";
    EXPECT_TRUE(events.named("crawl-page").empty());
    EXPECT_EQ(finished(task), 0);
}

// Continue reads all that the task stored before it fetches anything. A stored page it cannot read
// (its text damaged on disk) stops it with a clear answer: continued from part of what is stored,
// the crawl would never follow that page's links and could still end as complete.
TEST_F(CrawlOutcomeTest, ContinueThatCannotReadTheStoredPagesSaysSoAndChangesNothing) {
    LoopbackSite site{server};
    site.cancel_after(50);
    auto a = args("/");
    a.concurrency = 1;
    ASSERT_TRUE(crawl(a));
    const std::int64_t task = newest_task();
    ASSERT_EQ(stored_pages(task), 50);
    {
        // The bytes of one page's links are no longer text.
        auto conn = db->conn();
        ASSERT_TRUE(conn->exec("UPDATE crawl_pages SET internal_links = CAST(X'5B22C32F225D' AS TEXT) WHERE id = "
                               "(SELECT MIN(id) + 7 FROM crawl_pages WHERE task_id = " +
                               std::to_string(task) + ")"));
    }
    const std::size_t requests = server.request_count();
    events.clear();
    a.resume_task_id = task;
    for (const auto& [locale, opening, closing] :
         {std::tuple{"en-US", "The stored pages of this crawl could not be read (",
                     "), so it was not continued. Nothing was fetched and nothing was changed."},
          std::tuple{"zh-CN", "无法读取此次抓取已保存的页面（", "），因此没有继续抓取。未抓取任何页面，也未做任何更改。"}}) {
        a.locale = locale;
        auto resumed = crawl(a);
        ASSERT_FALSE(resumed) << locale;
        EXPECT_THAT(resumed.error(), StartsWith(opening));
        EXPECT_THAT(resumed.error(), ::testing::EndsWith(closing));
        EXPECT_THAT(resumed.error(), HasSubstr("not valid UTF-8"));
    }
    EXPECT_EQ(server.request_count(), requests);
    EXPECT_TRUE(events.named("crawl-page").empty());
    EXPECT_EQ(stored_pages(task), 50);
    EXPECT_EQ(finished(task), 0);
}

// A start page that robots.txt does not allow ends the crawl at once, and the answer says why
// instead of a success with no pages.
TEST_F(CrawlOutcomeTest, AStartPageThatRobotsTxtDisallowsIsAnsweredWithTheReason) {
    server.route("/robots.txt", [](const HttpRequest&) {
        return HttpResponse::text("# Shop pages are not for robots\nUser-agent: *\nDisallow: /shop/\nAllow: /\n\n"
                                  "Sitemap: /sitemap.xml\n");
    });
    page("/shop/", {"/shop/a", "/"});
    page("/", {"/shop/"});
    for (const auto& [locale, text] :
         {std::pair{"en-US", "The site's robots.txt does not allow crawling the start page, so nothing was crawled."},
          std::pair{"zh-CN", "网站的 robots.txt 不允许抓取起始页面，因此未抓取任何页面。"}}) {
        auto a = args("/shop/");
        a.locale = locale;
        auto r = crawl(a);
        ASSERT_FALSE(r) << locale;
        EXPECT_EQ(r.error(), text);
        EXPECT_EQ(finished(newest_task()), 0);
    }
    for (const auto& q : server.requests()) EXPECT_EQ(q.path, "/robots.txt");
    EXPECT_TRUE(events.named("crawl-page").empty());
}

// A page that got no answer (the site dropped it, or was down for a while) is fetched again by
// Continue, which stores its answer in its row and goes on from its links.
TEST_F(CrawlOutcomeTest, ContinueFetchesAgainThePagesStoredWithoutAnAnswer) {
    request_timeout = 1s;  // the dropped page's retries end with the page's time
    auto up = std::make_shared<std::atomic<bool>>(false);
    page("/", {"/a", "/b"});
    page("/a", {});
    server.route("/b", [up](const HttpRequest&) {
        if (!up->load()) return HttpResponse{.raw = ""};
        return HttpResponse::html(page_html({"/c"}));
    });
    page("/c", {});
    auto a = args("/");
    ASSERT_TRUE(crawl(a));
    const std::int64_t task = newest_task();
    auto status_of = [&](const std::string& path) {
        auto conn = db->conn();
        return scalar(*conn, "SELECT status_code FROM crawl_pages WHERE url = '" + server.url(path) + "'");
    };
    ASSERT_EQ(status_of("/b"), 0);
    ASSERT_EQ(stored_pages(task), 3);

    up->store(true);
    a.resume_task_id = task;
    auto resumed = crawl(a);
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_EQ(status_of("/b"), 200);
    EXPECT_EQ(status_of("/c"), 200);
    EXPECT_EQ(stored_pages(task), 4) << "one row a page";
    EXPECT_EQ(finished(task), 1);
    auto conn = db->conn();
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM crawl_pages WHERE url = '" + server.url("/b") + "' AND parent_url = '" +
                                server.url("/") + "'"),
              1);
}

// New then Fetch at once, many times: the cancelled crawl's workers end and it answers, and the
// new crawl, which no cancel of the old one reaches, crawls the whole site.
TEST_F(CrawlOutcomeTest, ACrawlCancelledAndReplacedAtOnceEndsAndTheNewOneIsWhole) {
    std::vector<std::string> links;
    for (int i = 0; i < 10; ++i) links.push_back("/p" + std::to_string(i));
    page("/", links);
    server.fallback([](const HttpRequest& q) {
        auto r = HttpResponse::html(page_html({"/", "/p" + std::to_string(q.path.size() % 10)}));
        r.delay = 2ms;
        return r;
    });
    auto a = args("/");
    a.concurrency = 2;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t seen = server.request_count();
        auto s = services();
        auto old = std::async(std::launch::async, [s, a] { return resolve_and_run(s, a); });
        ASSERT_TRUE(server.wait_for_requests(seen + 3));  // robots.txt, the start page, a first link
        cancel_running_crawls();
        auto fresh = crawl(a);
        ASSERT_EQ(old.wait_for(10s), std::future_status::ready) << "the cancelled crawl answers";
        ASSERT_TRUE(old.get());
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_EQ(fresh->size(), 11u);
        EXPECT_EQ(finished(newest_task()), 1);
        EXPECT_EQ(stored_pages(newest_task()), 11);
    }
    EXPECT_EQ(running_crawls(), 0u);
}

TEST_F(CrawlOutcomeTest, OnePageDeadlineCoversItsRedirectsRetriesAndPauses) {
    request_timeout = 600ms;
    page("/", {"/hop/0", "/slow-error"});
    server.fallback([](const HttpRequest& q) {
        if (!q.path.starts_with("/hop/")) return HttpResponse::status_only(404);
        const int n = std::stoi(q.path.substr(5));
        auto r = n < 9 ? HttpResponse::redirect("/hop/" + std::to_string(n + 1)) : HttpResponse::html(page_html({}));
        r.delay = 200ms;
        return r;
    });
    server.route("/slow-error", [](const HttpRequest&) {
        auto r = HttpResponse::status_only(500);
        r.delay = 250ms;
        return r;
    });
    auto r = crawl(args("/"));
    ASSERT_TRUE(r) << r.error();
    std::size_t hops = 0, errors = 0;
    for (const auto& q : server.requests()) {
        hops += q.path.starts_with("/hop/");
        errors += q.path == "/slow-error";
    }
    EXPECT_LE(hops, 4u) << "a chain of slow redirects ends with the page's time";
    EXPECT_EQ(errors, 1u) << "no retry starts that the page's time would cut short";
    for (const auto& p : *r) {
        if (p.url == server.url("/hop/0")) {
            EXPECT_EQ(p.status_code, 0);
            EXPECT_THAT(p.error, HasSubstr("The server did not answer in time"));
        }
        if (p.url == server.url("/slow-error")) {
            EXPECT_EQ(p.status_code, 500);
        }
    }
    EXPECT_EQ(r->size(), 3u);
}

}  // namespace
}  // namespace qv_test
