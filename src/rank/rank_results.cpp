/*
 * Turns parsed search results into rank records, either directly or after fetching each result's
 * page. When fetching, a task is started for each result once a semaphore permit is free; it gets
 * the page, frees the permit, reports progress and merges page and result. The tasks borrow the
 * caller's results, client, plan and callback, so these must stay alive until the call returns.
 */
#include "rank/rank_results.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <semaphore>

#include "base/log.hpp"
#include "base/text.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::rank {
namespace {

constexpr std::string_view kTarget = "tessaloom::commands::rank";

// Releases the permit however the fetch ends.
struct PermitGuard {
    // Null once the permit has been given back, which keeps the destructor from releasing it a
    // second time.
    std::counting_semaphore<>* permits;
    ~PermitGuard() {
        if (permits) permits->release();
    }
    void release() {
        permits->release();
        permits = nullptr;
    }
};

}  // namespace

std::vector<RankResult> serp_results_to_rank_results(const std::vector<SerpResult>& results,
                                                     std::string_view keyword, std::string_view engine) {
    std::vector<RankResult> out;
    out.reserve(results.size());
    std::uint64_t rank = 0;
    for (const SerpResult& r : results) {
        out.push_back({.keyword = std::string(keyword),
                       .engine = std::string(engine),
                       .rank = ++rank,
                       .url = r.url,
                       .title = std::string(trim_unicode(r.title)),
                       .description = std::string(trim_unicode(r.snippet)),
                       .keywords = {},
                       .h1 = {},
                       .status_code = 0});
    }
    return out;
}

RankResult rank_result_from_page(const SerpResult& result, std::string_view keyword, std::string_view engine,
                                 std::uint64_t rank, const PageSeoInfo& page) {
    // The two texts prefer opposite sources: the title comes from the search result first, the
    // description from the page first. Trimming makes a blank text count as empty, so a page
    // description of three spaces gives way to the snippet, which is copied untrimmed.
    std::string_view title = trim_unicode(result.title);
    std::string_view description = trim_unicode(page.description);
    return {.keyword = std::string(keyword),
            .engine = std::string(engine),
            .rank = rank,
            .url = result.url,
            .title = std::string(title.empty() ? std::string_view(page.title) : title),
            .description = std::string(description.empty() ? std::string_view(result.snippet) : description),
            .keywords = page.keywords,
            .h1 = page.h1,
            .status_code = page.status_code};
}

std::vector<RankResult> fetch_result_pages(const std::vector<SerpResult>& results, const net::Client& client,
                                           const ResultFetchPlan& plan, const EmitFn& emit) {
    const std::size_t total = results.size();
    // `max_in_flight` must be at least 1, since with 0 the first `acquire` below would wait
    // forever.
    auto permits = std::make_shared<std::counting_semaphore<>>(static_cast<std::ptrdiff_t>(plan.max_in_flight));
    auto done = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<std::future<RankResult>> tasks;
    tasks.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        // Taken here rather than inside the task, so waiting results do not occupy tasks: with 10
        // permits the eleventh spawn waits until a fetch has ended.
        permits->acquire();
        tasks.push_back(runtime::spawn_with_future([&result = results[i], &client, &plan, &emit, permits, done,
                                                    rank = i + 1, total] {
            PermitGuard permit{permits.get()};
            PageSeoInfo page = fetch_page_seo(client, result.url);
            // Freed before the progress event, so a slow `emit` does not hold up the next fetch.
            permit.release();
            // `fetch_add` returns the old value, so the first fetch to finish reports 1; the count
            // follows completion, not rank.
            std::uint64_t current = done->fetch_add(1) + 1;
            if (emit)
                emit(plan.progress_event, json{{"current", current}, {"total", total}, {"keyword", plan.keyword}});
            return rank_result_from_page(result, plan.keyword, plan.engine, rank, page);
        }));
    }
    // Every task has been waited for before this returns, so the references they hold stay valid.
    std::vector<RankResult> out;
    out.reserve(total);
    for (auto& task : tasks) {
        try {
            out.push_back(task.get());
        } catch (const std::exception& e) {
            log::debug(kTarget, "result page task ended abnormally: {}", e.what());
        }
    }
    // A failed task leaves a gap instead of shifting the others: if the second of three is lost,
    // ranks 1 and 3 remain.
    std::stable_sort(out.begin(), out.end(), [](const RankResult& a, const RankResult& b) { return a.rank < b.rank; });
    return out;
}

}  // namespace tessaloom::rank
