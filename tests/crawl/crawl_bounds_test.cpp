// Sites that would keep a crawl without limits busy forever or fill the machine's memory: it ends
// by itself on them, and still crawls a large site of distinct pages whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "crawl/crawl_fixture.hpp"

namespace qv_test {
namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// A page of a site's template: navigation, a heading, the body given, a footer and the links.
std::string template_page(const std::string& heading, const std::string& body, const std::vector<std::string>& links) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + heading +
                       " &ndash; Riverside Community Hall</title></head><body><nav><a href=\"/\">Home</a> "
                       "<a href=\"/visit\">Visit us</a> <a href=\"/contact\">Contact</a></nav><h1>" +
                       heading + "</h1>" + body + "<ul>";
    for (const auto& l : links) html += "<li><a href=\"" + l + "\">" + l + "</a></li>";
    return html + "</ul><footer>Riverside Community Hall, open daily from ten until late, bookings by phone or at "
                  "the front desk. Copyright the hall committee and its volunteers.</footer></body></html>";
}

// The last segment of a path that ends with "/", or of one that does not.
std::string last_segment(std::string path) {
    while (path.ends_with('/')) path.pop_back();
    return path.substr(path.rfind('/') + 1);
}

// Relative links that nest one level deeper, repeat the last folder, and a search that grows by
// a letter on every page.
std::string archive_page(const HttpRequest& q) {
    const std::string s = q.query.starts_with("s=") ? q.query.substr(2) : "";
    const std::string last = last_segment(q.path);
    return template_page("Archive", "<p>Nothing found in " + last + ". Try another search.</p>",
                         {"next/", "../" + last + "/" + last + "/", "?s=" + s + "a"});
}

// /events/2024/5: the month's events, and the months before and after.
std::string calendar_page(const HttpRequest& q) {
    int year = 2024, month = 5;
    std::sscanf(q.path.c_str(), "/events/%d/%d", &year, &month);
    const int next = year * 12 + month, previous = year * 12 + month - 2;
    std::string grid;
    for (int day = 1; day <= 28 + (month * 7) % 3; ++day) grid += "<td>" + std::to_string(day) + "</td>";
    return template_page(std::string("Events in ") + kMonths[(month + 11) % 12] + " " + std::to_string(year),
                         "<table><tr>" + grid + "</tr></table><p>No events are planned for this month yet.</p>",
                         {"/events/" + std::to_string(next / 12) + "/" + std::to_string(next % 12 + 1),
                          "/events/" + std::to_string(previous / 12) + "/" + std::to_string(previous % 12 + 1)});
}

// A cookieless session: every answer names a new session (the n-th) in all its links.
std::string session_page(const HttpRequest& q, int n) {
    char id[32];
    std::snprintf(id, sizeof id, "%08x%08xk%07d", 0x5f3759dfu * static_cast<unsigned>(n + 1),
                  0x9e3779b9u ^ static_cast<unsigned>(n), n % 10000000);
    const std::string base = std::string("/(S(") + id + "))/";
    const bool about = last_segment(q.path) == "about.aspx";
    return template_page(about ? "About the hall" : "Welcome",
                         about ? "<p>The hall was built by its neighbours in the fifties.</p>"
                               : "<p>Concerts, markets and classes for every age.</p>",
                         {base + "default.aspx", base + "about.aspx"});
}

// Words for product descriptions: no two products share more than a few.
std::string word(unsigned n) {
    static const char* const kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vo", "zu", "pi", "da", "go"};
    std::string w;
    for (int i = 0; i < 3; ++i, n /= 12) w += kSyllables[n % 12];
    return w;
}

// Product n of a shop of `products`, with a description of its own, linking two related products.
std::string product_page(int n, int products) {
    std::string description = "<p>";
    std::uint64_t x = 0x2545F4914F6CDD1Dull * static_cast<std::uint64_t>(n + 1);
    for (int i = 0; i < 24; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        description += word(static_cast<unsigned>(x % 1728)) + " ";
    }
    std::vector<std::string> related;
    for (int child : {2 * n + 1, 2 * n + 2})
        if (child < products) related.push_back("/product/" + std::to_string(child));
    return template_page("Product " + std::to_string(n), description + "</p>", related);
}

struct TrapCase {
    const char* name;
    const char* start;
};

class EndsOnTraps : public CrawlFixture, public ::testing::WithParamInterface<TrapCase> {};

// Three traps no address rule ends: every page of each links further pages that look like it, and
// the crawl is sent without any limit, as the interface sends it.
TEST_P(EndsOnTraps, ByTheLookAlikePagesAlone) {
    server.route("/visit", [](const HttpRequest&) {
        return HttpResponse::html(template_page("Visit us", "<p>Bus 12 stops at the gate.</p>", {"/"}));
    });
    server.route("/contact", [](const HttpRequest&) {
        return HttpResponse::html(template_page("Contact", "<p>Write to the committee.</p>", {"/"}));
    });
    auto sessions = std::make_shared<std::atomic<int>>(0);
    server.fallback([sessions](const HttpRequest& q) {
        if (q.path.starts_with("/archive/")) return HttpResponse::html(archive_page(q));
        if (q.path.starts_with("/events/")) return HttpResponse::html(calendar_page(q));
        if (q.path.starts_with("/(S(")) return HttpResponse::html(session_page(q, sessions->fetch_add(1)));
        return HttpResponse::status_only(404, "not found");
    });
    server.route("/", [start = std::string(GetParam().start)](const HttpRequest&) {
        return HttpResponse::html(template_page("Welcome", "<p>Concerts, markets and classes.</p>", {start}));
    });

    LogCapture logs("info");
    auto a = args("/");
    a.concurrency = 8;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    // The family closes after 30 of 40 pages looked alike; pages already queued by then are still read.
    EXPECT_LT(server.request_count(), 400u) << GetParam().name;
    EXPECT_GE(r->size(), 40u);
    EXPECT_THAT(logs.text(), ::testing::ContainsRegex("are no longer followed: [34][0-9] of the last 40 pages under "));
}

INSTANTIATE_TEST_SUITE_P(Crawl, EndsOnTraps,
                         ::testing::Values(TrapCase{"nesting", "/archive/a/"}, TrapCase{"calendar", "/events/2024/5"},
                                           TrapCase{"session", "/(S(lit3py55t21z5v55vlm25s55))/default.aspx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A shop of many products under one path shape, each found only from another product page (a
// tree of "related products"), each with its own description. The family is never closed. The
// sanitizer build crawls 3,000 of them (75 times the rule's window), the release build 20,000;
// QV_DISTINCT_PAGES sets another number.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDistinctProducts = 3000;
#else
constexpr int kDistinctProducts = 20000;
#endif

TEST_F(CrawlFixture, CrawlsAFamilyOfDistinctPagesWhole) {
    const char* env = std::getenv("QV_DISTINCT_PAGES");
    const int products = env ? std::atoi(env) : kDistinctProducts;
    server.route("/", [](const HttpRequest&) {
        return HttpResponse::html(template_page("Shop", "<p>Our products.</p>", {"/product/0"}));
    });
    server.fallback([products](const HttpRequest& q) {
        const int n = std::atoi(q.path.c_str() + 9);
        if (!q.path.starts_with("/product/") || n >= products) return HttpResponse::status_only(404);
        return HttpResponse::html(product_page(n, products));
    });
    LogCapture logs("info");
    auto a = args("/");
    a.concurrency = 16;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();
    std::size_t found = 0;
    for (const auto& p : *r) found += p.url.find("/product/") != std::string::npos && p.status_code == 200;
    EXPECT_EQ(found, static_cast<std::size_t>(products));
    EXPECT_THAT(logs.text(), ::testing::Not(::testing::HasSubstr("no longer followed")));
}

// One page of 60,000 short relative links under an address of about 1,900 characters: each link
// becomes a text of about 1,900 bytes. The crawl keeps the page's first 10,000, and queues only as
// many addresses as its frontier may hold (made small here), then ends unfinished with the reason.
TEST_F(CrawlFixture, KeepsAPageOfManyLongLinksWithinBounds) {
    const std::string folder = "/files/" + std::string(1880, 'f') + "/";
    std::string listing = "<!doctype html><html><head><title>Index</title></head><body><h1>Index of files</h1>\n";
    for (int i = 0; i < 60000; ++i) listing += "<a href=" + std::to_string(i) + ">" + std::to_string(i) + "</a>\n";
    listing += "</body></html>";
    server.route(folder + "index.html", [listing](const HttpRequest&) { return HttpResponse::html(listing); });
    server.fallback([](const HttpRequest&) {
        return HttpResponse::html(template_page("A file", "<p>One of many files.</p>", {}));
    });
    LogCapture logs("info");
    auto a = args(folder + "index.html");
    a.concurrency = 8;
    frontier_bytes = 256 << 10;
    auto r = crawl(a);
    ASSERT_TRUE(r) << r.error();

    const auto start = std::find_if(r->begin(), r->end(), [](const auto& p) { return p.url.ends_with("/index.html"); });
    ASSERT_NE(start, r->end());
    EXPECT_EQ(start->internal_links.size(), 10000u);
    EXPECT_EQ(start->internal_links.front().size(), server.url(folder).size() + 1);
    const std::size_t per_job = server.url(folder).size() + 5;
    EXPECT_LE(server.request_count(), 2 + (256u << 10) / per_job) << "robots.txt, the page, what the frontier held";
    EXPECT_GE(server.request_count(), (256u << 10) / (per_job + 200));
    const std::string log = logs.text();
    EXPECT_THAT(log, ::testing::HasSubstr("page " + server.url(folder + "index.html") +
                                          " names more than 10000 links; only its first 10000 are kept"));
    EXPECT_THAT(log, ::testing::HasSubstr("the addresses waiting in the crawl's queue reached 0.25 MB: links from " +
                                          server.url(folder + "index.html") + " and every later page are not followed"));
    EXPECT_EQ(count_rows("SELECT finished FROM crawl_tasks"), 0) << "the crawl stopped short";
}

}  // namespace
}  // namespace qv_test
