// Parse time against nesting depth: n nested elements (1,000 … 200,000) around one link. The
// time per element stays flat when parsing is linear in the input; "span" is the control, whose
// start tag never looks through the open elements.
#include <benchmark/benchmark.h>

#include <string>

#include "html/document.hpp"

using tessaloom::html::Document;

namespace {

std::string nested(const std::string& tag, std::int64_t depth) {
    std::string page = "<!DOCTYPE html><title>Deep</title><body>";
    for (std::int64_t i = 0; i < depth; ++i) page += "<" + tag + ">";
    page += "<a href=\"/deep\">deep</a>";
    for (std::int64_t i = 0; i < depth; ++i) page += "</" + tag + ">";
    return page;
}

void parse_nested(benchmark::State& state, const std::string& tag) {
    const std::string page = nested(tag, state.range(0));
    for (auto _ : state) {
        auto doc = Document::parse(page);
        benchmark::DoNotOptimize(doc.root());
    }
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NestedDiv(benchmark::State& state) { parse_nested(state, "div"); }
void BM_NestedSpan(benchmark::State& state) { parse_nested(state, "span"); }
void BM_NestedB(benchmark::State& state) { parse_nested(state, "b"); }

void depths(benchmark::internal::Benchmark* b) {
    for (std::int64_t d : {1'000, 10'000, 20'000, 40'000, 100'000, 200'000}) b->Arg(d);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_NestedDiv)->Apply(depths);
BENCHMARK(BM_NestedSpan)->Apply(depths);
BENCHMARK(BM_NestedB)->Apply(depths);

}  // namespace

BENCHMARK_MAIN();
