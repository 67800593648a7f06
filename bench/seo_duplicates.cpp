// Duplicate grouping at crawl scale: 100,000 and 1,000,000 synthetic fingerprints, uniform,
// clustered (members within 6 bits of their cluster's centre) and with 5,000 identical pages,
// at the default threshold 3; and clustered at the loosest threshold 16, where chains start to
// join clusters into large groups whose widest distance is measured over every pair. Prints time
// per run and the peak of memory held during a run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "seo/duplicates.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Counts the usable size of the block, not the size asked for, because release() can read the same
// figure again and the two then cancel.
void note_alloc(void* p) {
    if (!p) throw std::bad_alloc();
    const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
    // has recorded one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Replaces the global operator for the whole program. The default array form calls it too, but the
// aligned forms do not, so over-aligned blocks are not counted.
void* operator new(std::size_t n) {
    void* p = std::malloc(n);
    note_alloc(p);
    return p;
}
void release(void* p) noexcept {
    // The size must be read before the block is freed.
    if (p) g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

using tessaloom::DuplicatePage;

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The benchmark arguments are cast to this type, so the order fixes their meaning: 0, 1, 2.
enum class Shape { uniform, clustered, identical };

struct Crawl {
    std::vector<std::uint64_t> fingerprints;
    std::vector<DuplicatePage> pages;
};

Crawl make_crawl(std::size_t n, Shape shape) {
    Crawl c;
    std::uint64_t seed = 12345;
    std::uint64_t centre = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t fp = splitmix(seed);
        if (shape == Shape::clustered) {
            if (i % 10 == 0) centre = fp;  // clusters of ten
            fp = centre;
            // Gives 0 to 6 flips. Hitting the same bit twice undoes it, so a member is at most 6
            // bits from its centre and two members at most 12 apart.
            const int flips = static_cast<int>(splitmix(seed) % 7);
            for (int k = 0; k < flips; ++k) fp ^= std::uint64_t{1} << (splitmix(seed) % 64);
        } else if (shape == Shape::identical && i < 5000) {
            fp = 0x5EED5EED5EED5EEDULL;
        }
        // No fingerprint is 0. Entry i here and entry i of pages describe the same page.
        c.fingerprints.push_back(fp == 0 ? 1 : fp);
        c.pages.push_back({static_cast<std::int64_t>(i + 1), "https://example.com/articles/page-" + std::to_string(i),
                           "Article number " + std::to_string(i), 420});
    }
    return c;
}

void BM_GroupDuplicates(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto shape = static_cast<Shape>(state.range(1));
    const Crawl crawl = make_crawl(n, shape);
    std::size_t groups = 0, grouped = 0, peak = 0;
    for (auto _ : state) {
        const std::size_t before = g_live.load();
        // Starting the peak at the memory already held leaves the input crawl out of the figure.
        g_peak.store(before);
        auto result = tessaloom::seo::group_duplicates(crawl.fingerprints, crawl.pages, static_cast<std::uint32_t>(state.range(2)));
        // The largest peak of all passes is kept, while the group counts come from the last pass.
        peak = std::max(peak, g_peak.load() - before);
        groups = result.size();
        grouped = 0;
        for (const auto& g : result) grouped += g.pages.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["grouped_pages"] = static_cast<double>(grouped);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_B_per_page"] = static_cast<double>(peak) / static_cast<double>(n);
    state.SetLabel(std::string(shape == Shape::uniform ? "uniform" : shape == Shape::clustered ? "clustered<=6" : "5000 identical") +
                   " d<=" + std::to_string(state.range(2)));
}

}  // namespace

// The product gives six runs, two sizes by three shapes at threshold 3; the two lines after it add
// the clustered runs at 16.
BENCHMARK(BM_GroupDuplicates)
    ->ArgsProduct({{100'000, 1'000'000}, {0, 1, 2}, {3}})
    ->Args({100'000, 1, 16})
    ->Args({200'000, 1, 16})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.1);

BENCHMARK_MAIN();
