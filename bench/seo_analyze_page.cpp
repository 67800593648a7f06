// analyze_page on generated article pages of 50 KB, 1 MB and 2 MB, beside a bare parse of the same
// text: the command parses its page once, so it should cost one parse plus the readings and the
// audit. Also the keyword commands over the same pages.
#include <benchmark/benchmark.h>

#include <string>

#include "html/document.hpp"
#include "seo/keyword_stats.hpp"
#include "seo/page_analysis.hpp"

namespace {

// Grows the page by whole sections, each with four paragraphs, links, an image and a second
// heading. The size is tested before a section is added, so the result passes the target by up to
// one section plus the closing tags. Nothing is random: the text depends only on the target.
std::string make_page(std::size_t target_bytes) {
    static const char* kWords[] = {"crawler", "search",  "engine", "页面",   "index",  "ranking", "content",
                                   "link",    "数据分析", "title",  "meta",   "robots", "sitemap", "canonical",
                                   "keyword", "density",  "audit",  "server", "cache",  "html"};
    std::string page =
        "<!DOCTYPE html><html lang='en'><head><meta charset='utf-8'><title>A generated article page</title>"
        "<meta name='description' content='Generated page for measuring the page analysis.'>"
        "<meta name='viewport' content='width=device-width'><link rel='stylesheet' href='/css/site.css'>"
        "<link rel='canonical' href='https://example.com/article'><script src='/js/app.js'></script>"
        "<script type='application/ld+json'>{\"@context\":\"https://schema.org\",\"@type\":\"Article\"}</script>"
        "</head><body><header><nav><a href='/'>Home</a> <a href='/blog'>Blog</a></nav></header><main><h1>Article</h1>";
    unsigned n = 0;
    while (page.size() < target_bytes) {
        page += "<section><h2>Section " + std::to_string(n) + "</h2>";
        for (int p = 0; p < 4; ++p) {
            page += "<p>";
            for (int w = 0; w < 40; ++w) {
                // The start moves with section and paragraph, so neighbouring paragraphs differ:
                // section 1, paragraph 2 begins at 7 + 6 = 13, "canonical". Forty steps through
                // twenty words use each word exactly twice, which keeps word frequencies even. The
                // 20 must match the length of kWords.
                page += kWords[(n * 7 + p * 3 + w) % 20];
                page += ' ';
            }
            // Four numbers per section keep internal links distinct: section 2, paragraph 3 gives
            // 11. The external links below repeat the same four hosts.
            page += "<a href='/post/" + std::to_string(n * 4 + p) + "'>related</a> ";
            page += "<a href='https://other" + std::to_string(p) + ".test/x'>source</a></p>";
        }
        page += "<img src='/img/" + std::to_string(n) + ".png' alt='figure'><h3>Notes</h3></section>";
        ++n;
    }
    return page + "</main><footer>footer text</footer></body></html>";
}

void BM_Parse(benchmark::State& state) {
    // Built before the loop, so page generation is not timed.
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tessaloom::html::Document::parse(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_AnalyzePage(benchmark::State& state) {
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    // The address passed is the one in the page's canonical link.
    for (auto _ : state) benchmark::DoNotOptimize(tessaloom::seo::analyze_page(page, "https://example.com/article", "en-US"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_ExtractKeywords(benchmark::State& state) {
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tessaloom::seo::extract_keywords(page, 50));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_KeywordInPage(benchmark::State& state) {
    const std::string page = make_page(static_cast<std::size_t>(state.range(0)));
    // The keyword has a capital while the generated text has it in lower case.
    for (auto _ : state) benchmark::DoNotOptimize(tessaloom::seo::analyze_keyword_in_page(page, "Canonical", ""));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

}  // namespace

// These arguments are byte counts handed straight to make_page: 50 << 10 is 51,200 and 2 << 20 is
// 2,097,152.
BENCHMARK(BM_Parse)->Arg(50 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
// The 50 KB and 2 MB sizes match those of BM_Parse, so the two times can be set side by side.
BENCHMARK(BM_AnalyzePage)->Arg(50 << 10)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractKeywords)->Arg(50 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordInPage)->Arg(50 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
