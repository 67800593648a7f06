// The whole on-page audit on one thread: parse plus the 25 checks on a 50 KB and a 2 MB generated
// page, and the audit alone on an already parsed page. Figures only; nothing fails on time.
#include <benchmark/benchmark.h>

#include "html/document.hpp"
#include "html_generated_page.hpp"
#include "seo/audit.hpp"

using tessaloom::html::Document;

namespace {

// Both pages are built on the first call, before the caller's timed loop. A key other than 50
// selects the 2 MB page.
const std::string& page(std::int64_t kb) {
    static std::string p50 = bench_page::generated_page(50'000);
    static std::string p2m = bench_page::generated_page(2'000'000);
    return kb == 50 ? p50 : p2m;
}

const tessaloom::seo::ResponseHeaders kHeaders = {{"content-type", "text/html"}, {"strict-transport-security", "x"}};
const std::vector<std::string> kKeywords = {"running shoes", "trail"};

// Passes the title and address that generated_page writes into its head, so they agree with the
// document. html must be the text doc was parsed from. The number of results is returned to give
// the caller a value to keep.
std::size_t run_audit(const Document& doc, const std::string& html) {
    return tessaloom::seo::run_seo_audit(doc, "Best Running Shoes 2024: Trail and Road Buying Guide | Shop",
                                         "Compare the best running shoes of 2024 for trail and road.",
                                         "https://shop.example/guides/running-shoes", html, 42, kHeaders, "en-US",
                                         kKeywords)
        .size();
}

void BM_ParseAndAudit(benchmark::State& state) {
    const std::string& html = page(state.range(0));
    for (auto _ : state) {
        auto doc = Document::parse(html);
        benchmark::DoNotOptimize(run_audit(doc, html));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_AuditOnly(benchmark::State& state) {
    const std::string& html = page(state.range(0));
    // Parsed once, so subtracting this benchmark's time from BM_ParseAndAudit leaves roughly the
    // cost of the parse.
    auto doc = Document::parse(html);
    for (auto _ : state) benchmark::DoNotOptimize(run_audit(doc, html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

// Each size runs five times and only the aggregates, such as mean and median, are printed.
BENCHMARK(BM_ParseAndAudit)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AuditOnly)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
