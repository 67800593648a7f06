// Parse, select, text and serialisation throughput of the document layer on generated pages of
// 10 KB, 150 KB and 2 MB. Figures only; nothing fails on time.
#include <benchmark/benchmark.h>

#include "html/document.hpp"
#include "html_generated_page.hpp"

using tessaloom::html::Document;
using tessaloom::html::Selector;

namespace {

// All three pages are built on the first call, whichever size is asked for, so callers fetch the
// page before their timed loop. A key other than 10 or 150 gets the 2 MB page.
const std::string& page(std::int64_t kb) {
    static std::string p10 = bench_page::generated_page(10'000);
    static std::string p150 = bench_page::generated_page(150'000);
    static std::string p2m = bench_page::generated_page(2'000'000);
    return kb == 10 ? p10 : kb == 150 ? p150 : p2m;
}

// Call this after the timed loop, when iterations() holds the full count. The rate is in bytes of
// source HTML, also for the benchmarks that parse nothing inside the loop.
void set_rate(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_Parse(benchmark::State& state) {
    const std::string& html = page(state.range(0));
    for (auto _ : state) {
        auto doc = Document::parse(html);
        // Using the root keeps the parse from being optimised away. The document is destroyed at
        // the end of each pass, so its release is part of the time.
        benchmark::DoNotOptimize(doc.root());
    }
    set_rate(state, html.size());
}

// Parse plus the five queries a page parser typically runs.
void BM_ParseAndSelect(benchmark::State& state) {
    // Compiled once and kept, so the figure holds matching but no selector compilation.
    static const Selector queries[] = {
        Selector::compile_or_die("a[href]"), Selector::compile_or_die("h1, h2, h3"),
        Selector::compile_or_die("img"), Selector::compile_or_die("meta[name=\"description\"]"),
        Selector::compile_or_die("script[src], link[rel~=\"stylesheet\"][href]")};
    const std::string& html = page(state.range(0));
    std::size_t found = 0;
    for (auto _ : state) {
        auto doc = Document::parse(html);
        // The sum runs over all passes and is not reported; it only gives the select results a
        // use.
        for (const auto& q : queries) found += doc.select(q).size();
    }
    benchmark::DoNotOptimize(found);
    set_rate(state, html.size());
}

void BM_SelectOnly(benchmark::State& state) {
    static const Selector links = Selector::compile_or_die("a[href]");
    const std::string& html = page(state.range(0));
    // Parsed once outside the loop, so only the query is timed.
    auto doc = Document::parse(html);
    for (auto _ : state) benchmark::DoNotOptimize(doc.select(links).size());
    set_rate(state, html.size());
}

void BM_TextContent(benchmark::State& state) {
    const std::string& html = page(state.range(0));
    auto doc = Document::parse(html);
    for (auto _ : state) benchmark::DoNotOptimize(doc.body().text_content().size());
    set_rate(state, html.size());
}

void BM_SerializedSize(benchmark::State& state) {
    const std::string& html = page(state.range(0));
    auto doc = Document::parse(html);
    for (auto _ : state) benchmark::DoNotOptimize(doc.serialized_size());
    set_rate(state, html.size());
}

// The arguments are keys for page(), not byte counts; 2000 reaches the 2 MB page through its
// fallback.
BENCHMARK(BM_Parse)->Arg(10)->Arg(150)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndSelect)->Arg(10)->Arg(150)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectOnly)->Arg(10)->Arg(150)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextContent)->Arg(10)->Arg(150)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializedSize)->Arg(10)->Arg(150)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
