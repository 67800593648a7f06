#pragma once
// A crawl task whose stored pages carry many external links, for the link database benchmarks:
// `pages` pages of `links_per_page` links each, spread over 5,000 linked domains.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "database/crawl_queries.hpp"

namespace bench_linkdb {

inline std::int64_t store_linked_pages(tessaloom::database::Connection& conn, int pages, int links_per_page) {
    using namespace tessaloom::database;
    const std::int64_t task = insert_task(conn, "https://bench.test/").value();
    std::vector<CrawlPageInsert> batch;
    for (int p = 0; p < pages; ++p) {
        std::vector<std::string> links;
        for (int k = 0; k < links_per_page; ++k)
            links.push_back(fmt::format("https://www.site{}.example/articles/{}/page-{}.html", (p * 7 + k) % 5000, k, p));
        CrawlPageInsert page;
        page.task_id = task;
        page.url = fmt::format("https://bench.test/page-{}.html", p);
        page.status_code = 200;
        page.external_links = tessaloom::dump_json(tessaloom::json(links));
        batch.push_back(std::move(page));
        if (batch.size() == 100 || p + 1 == pages) {
            insert_pages_batch(conn, batch);
            batch.clear();
        }
    }
    return task;
}

}  // namespace bench_linkdb
