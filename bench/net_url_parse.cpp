// URL parse rate on a million links of the kinds a crawl collects from pages: relative paths,
// absolute links to the same and other sites, protocol-relative assets, queries and fragments,
// now and then capitals, blanks, backslashes, numeric hosts and international names.
// The list is generated from a fixed seed, so every run parses the same links.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "net/url.hpp"

namespace {

using tessaloom::net::Url;

// Draws each link's kind from twenty equal chances, so the number of case labels sets its share:
// six labels make root-relative links about 30 percent, four make absolute links about 20, and the
// default takes the two values left, about 10.
std::vector<std::string> crawled_links(std::size_t count) {
    std::mt19937_64 rng(20240601);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    static const char* const words[] = {"news", "product", "blog", "category", "item", "about",
                                        "2024", "tag", "search", "help", "page", "detail"};
    static const char* const hosts[] = {"www.example.com", "example.com", "shop.example.org",
                                        "cdn.static-example.net", "m.example.cn", "blog.example.io"};
    // Each segment is a word, with a number added one time in three, and one path in four ends in
    // ".html". path(2) may give "/news/blog-512.html".
    auto path = [&](int segments) {
        std::string p;
        for (int i = 0; i < segments; ++i) {
            p += '/';
            p += words[pick(std::size(words))];
            if (pick(3) == 0) p += fmt::format("-{}", pick(100000));
        }
        if (pick(4) == 0) p += ".html";
        return p;
    };
    std::vector<std::string> links;
    links.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string link;
        switch (pick(20)) {
            case 0: case 1: case 2: case 3: case 4: case 5:  // root-relative
                // One to four segments, as pick(4) gives 0 to 3.
                link = path(1 + static_cast<int>(pick(4)));
                break;
            case 6: case 7: case 8:  // document-relative
                link = fmt::format("{}-{}.html", words[pick(std::size(words))], pick(9999));
                break;
            case 9:
                link = fmt::format("../{}/", words[pick(std::size(words))]);
                break;
            case 10: case 11: case 12: case 13:  // absolute
                link = fmt::format("{}://{}{}", pick(2) ? "https" : "http", hosts[pick(std::size(hosts))],
                                   path(1 + static_cast<int>(pick(3))));
                break;
            case 14:
                link = fmt::format("//{}/assets/app.{}.js", hosts[pick(std::size(hosts))], pick(1000));
                break;
            case 15:
                link = fmt::format("{}?id={}&utm_source=feed", path(2), pick(100000));
                break;
            case 16:
                link = fmt::format("#{}", words[pick(std::size(words))]);
                break;
            case 17: {  // the untidy ones
                static const char* const odd[] = {
                    "HTTPS://WWW.EXAMPLE.COM/Upper/Case", " /padded/link ", "\\windows\\style\\path",
                    "/a b/c d?q=x y", "http://0x7f.1/", "https://例子.测试/首页", "http://bücher.de/",
                    "mailto:info@example.com", "javascript:void(0)", "/path/./to/../page"};
                // One link in twenty lands here and is shared among ten entries, so a million
                // links hold about 5,000 of each. Some, such as the mailto entry, are not web
                // addresses.
                link = odd[pick(std::size(odd))];
                break;
            }
            default:
                link = fmt::format("https://www.example.com{}#section-{}", path(3), pick(10));
                break;
        }
        links.push_back(std::move(link));
    }
    return links;
}

// The list is built on the first call and kept, so that call is slow and later ones cost nothing.
// main makes it before any timing.
const std::vector<std::string>& links() {
    static const std::vector<std::string> list = crawled_links(1'000'000);
    return list;
}

void BM_ParseMillionLinks(benchmark::State& state) {
    // Parsed once outside the loop; relative links are resolved against it.
    const auto base = Url::parse("https://www.example.com/category/shoes/index.html");
    std::size_t ok = 0;
    for (auto _ : state) {
        for (const auto& link : links()) {
            auto url = Url::parse(link, &*base);
            // Counts successes over all passes. Dividing by the iterations below gives the number
            // of links parsed in one pass, which should not change with the length of the run.
            ok += url.has_value();
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * links().size()));
    state.counters["parsed"] = static_cast<double>(ok) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseMillionLinks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Parses one absolute address without a base. One iteration is one parse, so the reported time is
// already the time per address.
void BM_ParseAbsolute(benchmark::State& state) {
    const std::string link = "https://www.example.com/category/shoes/item-12345.html?color=red#reviews";
    for (auto _ : state) {
        auto url = Url::parse(link);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_ParseAbsolute);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the list can be generated, and one plain pass
// timed and printed, before the library runs its benchmarks.
int main(int argc, char** argv) {
    links();  // generate outside the timings
    const auto base = Url::parse("https://www.example.com/category/shoes/index.html");
    const auto start = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const auto& link : links()) {
        const auto url = Url::parse(link, &*base);
        // Adding up the lengths gives each parse result a use, so the work cannot be dropped. A
        // link that fails to parse adds 0.
        bytes += url ? url->href().size() : 0;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Seconds times 1e9 nanoseconds over 1,000,000 links is a factor of 1e3, so 0.5 s prints as
    // 500 ms and 500 ns per link. Both the text and the factor rest on the list size in links().
    std::printf("1,000,000 crawled links parsed once: %.0f ms (%.0f ns per link, %zu bytes of href)\n",
                took.count() * 1000.0, took.count() * 1e3, bytes);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
