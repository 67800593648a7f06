#pragma once
// A site of a few hundred pages on a loopback server, shaped like a real one: a home page, a
// tree of articles whose links also point back home and across the tree, a moved page answered
// by a permanent redirect, links written with entities and trailing slashes. It can stop a crawl
// the way the header menu's New does once a given number of pages has been served.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crawl/control.hpp"
#include "database/sqlite.hpp"
#include "net/url_rules.hpp"
#include "support/http_server.hpp"

namespace qv_test {

class LoopbackSite {
public:
    static constexpr int kArticles = 320;

    explicit LoopbackSite(tessaloom::testing::HttpServer& server) {
        using tessaloom::testing::HttpRequest;
        using tessaloom::testing::HttpResponse;
        server.route("/", [this](const HttpRequest&) { return serve(page("Home", {"/p/0", "/p/1/"})); });
        server.route("/moved/5", [](const HttpRequest&) { return HttpResponse::redirect("/landing", 301); });
        server.route("/landing", [this](const HttpRequest&) {
            return serve(page("Landing", {"/search?q=a&amp;b=2", "/p/319/", "/"}));
        });
        server.route("/search", [this](const HttpRequest&) { return serve(page("Search &amp; find", {"/"})); });
        server.fallback([this](const HttpRequest& request) {
            int i = article_number(request.path);
            if (i < 0) return HttpResponse::status_only(404, "not found");
            std::vector<std::string> links{"/"};
            for (int child : {2 * i + 2, 2 * i + 3})
                if (child < kArticles) links.push_back("/p/" + std::to_string(child));
            links.push_back("/p/" + std::to_string((i * 37) % kArticles));
            if (i == 5) links.push_back("/moved/5");
            return serve(page("Article " + std::to_string(i) + " &amp; notes", links));
        });
    }

    /// Every page a complete crawl stores: home, the articles, the landing and search pages.
    static constexpr std::size_t kPages = kArticles + 3;

    /// Cancels the crawl (pause and cancel, as cancel_crawl sets them) while the n-th page is
    /// served; 0 never cancels. Counting starts afresh.
    void cancel_after(std::size_t n) {
        served_.store(0);
        cancel_at_.store(n);
    }

    /// Every page is answered `delay` later from now on.
    void slow_down(std::chrono::milliseconds delay) { delay_ms_.store(delay.count()); }

private:
    static std::string page(const std::string& title, const std::vector<std::string>& links) {
        // Each page has words of its own, as a site's articles do.
        std::string body = "<h1>" + title + "</h1><p>";
        std::uint64_t x = std::hash<std::string>{}(title) | 1;
        for (int w = 0; w < 40; ++w) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            body += "word" + std::to_string(x % 5000) + " ";
        }
        body += "</p><ul>";
        for (const auto& l : links) body += "<li><a href=\"" + l + "\">" + l + "</a></li>";
        return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" +
               body + "</ul></body></html>";
    }

    static int article_number(const std::string& path) {
        if (!path.starts_with("/p/")) return -1;
        std::string digits = path.substr(3);
        while (digits.ends_with('/')) digits.pop_back();
        if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
        int i = std::stoi(digits);
        return i < kArticles ? i : -1;
    }

    tessaloom::testing::HttpResponse serve(std::string html) {
        std::size_t n = served_.fetch_add(1) + 1;
        if (n == cancel_at_.load()) {
            tessaloom::crawl::cancel_running_crawls();
        }
        auto response = tessaloom::testing::HttpResponse::html(std::move(html));
        response.delay = std::chrono::milliseconds(delay_ms_.load());
        return response;
    }

    std::atomic<std::size_t> served_{0};
    std::atomic<std::size_t> cancel_at_{0};
    std::atomic<std::int64_t> delay_ms_{0};
};

/// The pages stored for a task, each by the key the crawl recognises it by: a page linked both as
/// "/p/1/" and "/p/1" is one page, stored under the spelling the crawl met first, which depends
/// on the order in which workers happen to find the links.
inline std::set<std::string> task_urls(tessaloom::database::Connection& conn, std::int64_t task) {
    std::set<std::string> out;
    auto st = conn.prepare("SELECT url FROM crawl_pages WHERE task_id = ?1");
    if (!st || !st->bind(1, task)) return out;
    while (true) {
        auto row = st->step();
        if (!row || !*row) break;
        if (auto url = st->text(0)) out.insert(tessaloom::net::page_key(*url));
    }
    return out;
}

}  // namespace qv_test
