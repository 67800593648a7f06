// A crawl ends exactly when its last page is done: never early (a page lost), never hung. Many
// short crawls with different worker counts try the interleavings of the end.
#include <gtest/gtest.h>

#include "crawl/crawl_fixture.hpp"

namespace qv_test {
namespace {

constexpr int kRuns = 500;  // each a one-page and a three-page crawl: 1,000 crawls

TEST_F(CrawlFixture, AThousandOneAndThreePageCrawlsEndWithEveryPage) {
    page("/one", {});
    page("/three", {"/three/a", "/three/b/", "/three"});
    page("/three/a", {"/three/b", "/three/"});
    page("/three/b", {"/three/a"});
    auto s = services();
    for (int run = 0; run < kRuns; ++run) {
        for (auto [path, pages] : {std::pair{"/one", 1u}, std::pair{"/three", 3u}}) {
            auto a = args(path);
            a.concurrency = 1 + run % 8;
            auto f = std::async(std::launch::async, [s, a] { return resolve_and_run(s, a); });
            if (f.wait_for(10s) != std::future_status::ready) {
                ADD_FAILURE() << "run " << run << " of " << path << " hung";
                std::abort();
            }
            auto r = f.get();
            ASSERT_TRUE(r) << r.error();
            ASSERT_EQ((*r)->size(), pages) << "run " << run << " of " << path << " ended early";
        }
    }
}

}  // namespace
}  // namespace qv_test
