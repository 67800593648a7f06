// Reading posts out of a WordPress database dump: a generated dump of about 100 MB in the shape
// mysqldump writes (extended inserts of 100 rows, escaped quotes, other tables' statements and
// long post meta between the posts), scanned by the dump reader. Prints MB/s and posts/s.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <string>

#include "wp/sql_dump.hpp"

namespace {

std::string generated_dump(int posts) {
    std::string dump = "-- MySQL dump 10.13  Distrib 8.0.36\n/*!40101 SET NAMES utf8mb4 */;\n";
    const std::string paragraph =
        "<p>Search engines read the title, the headings and the first paragraph before anything else. "
        "Write them for people first; \\'keywords\\' follow naturally.</p>\\n";
    std::string content;
    while (content.size() < 6000) content += paragraph;
    for (int id = 1; id <= posts;) {
        dump += "INSERT INTO `wp_postmeta` (`meta_id`, `post_id`, `meta_key`, `meta_value`) VALUES ";
        for (int m = 0; m < 100; ++m)
            dump += fmt::format("{}({},{},'_edit_lock','{}:1')", m ? "," : "", id * 100 + m, id, 1700000000 + m);
        dump += ";\nINSERT INTO `wp_posts` (`ID`, `post_author`, `post_date`, `post_content`, `post_title`, "
                "`post_excerpt`, `post_status`, `post_name`, `guid`, `post_type`) VALUES ";
        for (int r = 0; r < 100 && id <= posts; ++r, ++id)
            dump += fmt::format("{}({},1,'2024-01-02 03:04:05','{}','Post {} about \\'SEO\\'','','publish','post-{}',"
                                "'https://blog.example/wp-content/uploads/{}.jpg','post')",
                                r ? "," : "", id, content, id, id, id);
        dump += ";\n";
    }
    return dump;
}

const std::string& dump() {
    static const std::string text = generated_dump(15000);
    return text;
}

void BM_ParseDump(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto parsed = tessaloom::wp::parse_wp_sql_dump(dump());
        rows = parsed.posts.size();
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dump().size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
    state.counters["posts"] = static_cast<double>(rows);
    state.counters["MB"] = static_cast<double>(dump().size()) / 1e6;
}
BENCHMARK(BM_ParseDump)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
