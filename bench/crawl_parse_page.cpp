// One crawled page's work on one thread, stage by stage, on a page of the crawl benchmark's
// generated site (about 50 KB): the whole of parse_page, then each stage it is made of, and what
// a worker does with the record afterwards (progress event, stored row, answer store). The sum of
// the stages is the CPU a page costs outside the fetch; callgrind gives repeatable counts:
//
//   valgrind --tool=callgrind build/release/bench/bench_crawl_parse_page --benchmark_filter=ParsePage
//
// WebPages does the same for a run of pages of the site shaped like users' sites
// (bench/crawl/web_site.hpp: sizes with a long tail, a large vocabulary, windows-1252 pages),
// decoded from their bytes and handed to parse_page as a fetch does:
//
//   valgrind --tool=callgrind build/release/bench/bench_crawl_parse_page --benchmark_filter=WebPages
//
// Figures only; nothing fails on time. parse_page's "DEBUG: Crawled" lines go to stdout: filter
// them out with grep -v DEBUG.
#include <benchmark/benchmark.h>

#include "base/json.hpp"
#include "crawl/page_parser.hpp"
#include "crawl/result_store.hpp"
#include "crawl/site.hpp"
#include "crawl/web_site.hpp"
#include "database/crawl_queries.hpp"
#include "html/document.hpp"
#include "net/charset.hpp"
#include "runtime/allocator.hpp"
#include "seo/audit.hpp"
#include "seo/simhash.hpp"
#include "seo/visible_text.hpp"

namespace {

using namespace tessaloom;

constexpr std::size_t kSitePages = 10000;

const std::string& page() {
    static const std::string html = bench_crawl::page_html(1234, kSitePages, 50000, 2026);
    return html;
}

const std::string kUrl = "http://127.0.0.1:8080/p/1234";
const std::string kRoot = "http://127.0.0.1:8080/";
const std::vector<std::string> kKeywords = {"crawl", "audit"};
const net::Headers kHeaders = {{"Content-Type", "text/html"}, {"Server", "nginx"}};

crawl::ParsedPage parsed() {
    return crawl::parse_page(page(), kUrl, kUrl, 200, "text/html", kHeaders, kRoot, kRoot, kKeywords);
}

void BM_ParsePage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parsed());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}

// Pages 0-199 of a 10,000-page site as served: their bytes and Content-Type.
struct ServedPage {
    std::string url, bytes, content_type;
};

const std::vector<ServedPage>& web_pages() {
    static const std::vector<ServedPage> pages = [] {
        std::vector<ServedPage> out;
        for (std::size_t i = 0; i < 200; ++i) {
            const bool header = bench_crawl::web::charset_of(i) == bench_crawl::web::Charset::windows1252_header;
            out.push_back({"http://127.0.0.1:8080" + bench_crawl::web::page_path(i),
                           bench_crawl::web::page_html(i, kSitePages, 2026),
                           header ? "text/html; charset=windows-1252" : "text/html"});
        }
        return out;
    }();
    return pages;
}

void BM_WebPages(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const ServedPage& p : web_pages()) {
            std::string text = net::decode_body(p.bytes, p.content_type);
            benchmark::DoNotOptimize(crawl::parse_page(std::move(text), p.url, p.url, 200, p.content_type, kHeaders, kRoot,
                                                       kRoot, kKeywords));
            bytes += p.bytes.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["pages"] = benchmark::Counter(static_cast<double>(state.iterations() * web_pages().size()),
                                                 benchmark::Counter::kIsRate);
}

void BM_StageHtmlParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(html::Document::parse(page()));
}

void BM_StageAudit(benchmark::State& state) {
    const auto doc = html::Document::parse(page());
    const auto headers = crawl::response_header_map(kHeaders);
    for (auto _ : state)
        benchmark::DoNotOptimize(seo::run_seo_audit(doc, "Page 1234", "A description", kUrl, page(), 40, headers,
                                                    "en-US", kKeywords));
}

void BM_StageVisibleText(benchmark::State& state) {
    const auto doc = html::Document::parse(page());
    for (auto _ : state) benchmark::DoNotOptimize(seo::visible_body_text(doc));
}

void BM_StageFingerprint(benchmark::State& state) {
    const std::string text = seo::visible_body_text(html::Document::parse(page()));
    for (auto _ : state) benchmark::DoNotOptimize(seo::fingerprint_of_text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The fingerprints of the 200 realistic pages' texts: a large vocabulary of words of every length.
void BM_StageWebFingerprint(benchmark::State& state) {
    std::vector<std::string> texts;
    for (const ServedPage& p : web_pages())
        texts.push_back(seo::visible_body_text(html::Document::parse(net::decode_body(p.bytes, p.content_type))));
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const std::string& t : texts) {
            benchmark::DoNotOptimize(seo::fingerprint_of_text(t));
            bytes += t.size();
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_StageSerializedSize(benchmark::State& state) {
    const auto doc = html::Document::parse(page());
    for (auto _ : state) benchmark::DoNotOptimize(doc.serialized_size());
}

void BM_AfterProgressEvent(benchmark::State& state) {
    const auto p = parsed();
    for (auto _ : state) benchmark::DoNotOptimize(dump_json(json{{"event", "crawl-page"}, {"payload", json(p.record)}}));
}

void BM_AfterStoredRow(benchmark::State& state) {
    const auto p = parsed();
    for (auto _ : state) benchmark::DoNotOptimize(database::make_page_insert(1, p.record, std::string()));
}

void BM_AfterAnswerStore(benchmark::State& state) {
    const auto p = parsed();
    crawl::ResultStore store;
    for (auto _ : state) benchmark::DoNotOptimize(store.push(p.record));
}

}  // namespace

BENCHMARK(BM_ParsePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageHtmlParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageAudit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageVisibleText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageFingerprint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageWebFingerprint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageSerializedSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfterProgressEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfterStoredRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AfterAnswerStore)->Unit(benchmark::kMicrosecond)->Iterations(5000);
int main(int argc, char** argv) {
    tessaloom::runtime::tune_allocator();  // as the program does at start-up
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
