#pragma once
// A loopback site of result pages for rank research tests: "/p/<i>" answers a page whose title,
// description, keywords and heading name i, after a short pause, and the site remembers how many
// of its pages were being fetched at the same time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "net/public_address.hpp"
#include "rank/serp_parsers.hpp"
#include "support/http_server.hpp"

namespace qv_rank_test {

using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

struct ResultSite {
    HttpServer server;
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};

    // Result pages are fetched from public addresses only; this site is on loopback.
    ~ResultSite() { tessaloom::net::allow_non_public_addresses_for_tests(false); }
    explicit ResultSite(std::chrono::milliseconds pause = std::chrono::milliseconds(60)) {
        tessaloom::net::allow_non_public_addresses_for_tests(true);
        server.fallback([this, pause](const HttpRequest& r) {
            if (!r.path.starts_with("/p/")) return HttpResponse::status_only(404);
            int now = ++in_flight;
            int seen = most_in_flight.load();
            while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
            }
            server.sleep(pause);
            --in_flight;
            std::string i = r.path.substr(3);
            return HttpResponse::html("<title>Page " + i + "</title><meta name=description content='About " + i +
                                      "'><meta name=keywords content='k" + i + "'><h1>Heading " + i + "</h1>");
        });
    }

    std::string page(int i) const { return server.url("/p/" + std::to_string(i)); }

    /// A Bing results page listing pages 1..n of this site.
    std::string bing_results(int n) const {
        std::string html = "<html><body><ol id=b_results>";
        for (int i = 1; i <= n; ++i)
            html += "<li class=b_algo><h2><a href='" + page(i) + "'> Result " + std::to_string(i) +
                    " </a></h2><p> Snippet " + std::to_string(i) + " </p></li>";
        return html + "</ol></body></html>";
    }
};

/// The events of one run, in the order they were emitted.
struct EventLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, tessaloom::json>> events;

    std::function<void(std::string_view, const tessaloom::json&)> emitter() {
        return [this](std::string_view name, const tessaloom::json& payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(std::string(name), payload);
        };
    }
    std::vector<tessaloom::json> payloads(std::string_view name) {
        std::lock_guard lock(mutex);
        std::vector<tessaloom::json> out;
        for (const auto& [n, p] : events)
            if (n == name) out.push_back(p);
        return out;
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

/// Every `current` of the progress payloads, sorted; each payload must carry `total` and `keyword`.
inline std::vector<std::uint64_t> progress_counts(const std::vector<tessaloom::json>& payloads, std::uint64_t total,
                                                  const std::string& keyword) {
    std::vector<std::uint64_t> out;
    for (const auto& p : payloads) {
        EXPECT_EQ(p["total"], total);
        EXPECT_EQ(p["keyword"], keyword);
        out.push_back(p["current"].get<std::uint64_t>());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::uint64_t> one_to(std::uint64_t n) {
    std::vector<std::uint64_t> out(n);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = i + 1;
    return out;
}

}  // namespace qv_rank_test
