#pragma once
// Parsed search results as RankResult records: straight from the results page, or completed
// with what each result's own page says, fetched several at a time with a progress event per
// finished fetch.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "models/records.hpp"
#include "net/http.hpp"
#include "rank/page_seo.hpp"
#include "rank/serp_parsers.hpp"

namespace tessaloom::rank {

/// Sends a named event to the interface; failures are ignored by every caller.
using EmitFn = std::function<void(std::string_view event, const json& payload)>;

/// The results in list order, ranked from 1, with trimmed title and snippet and no page details.
std::vector<RankResult> serp_results_to_rank_results(const std::vector<SerpResult>& results,
                                                     std::string_view keyword, std::string_view engine);

/// One result completed by its page: the result's own title unless empty, the page's
/// description unless empty, the page's keywords, main heading and status.
RankResult rank_result_from_page(const SerpResult& result, std::string_view keyword, std::string_view engine,
                                 std::uint64_t rank, const PageSeoInfo& page);

struct ResultFetchPlan {
    std::string keyword;
    std::string engine;
    std::size_t max_in_flight = 10;
    /// Emitted after each fetch with {current, total, keyword}.
    std::string progress_event;
};

/// Fetches every result's page through `client`, at most `max_in_flight` at once, each as its own
/// task. Answers the records in rank order; a task that ends abnormally is left out alone.
std::vector<RankResult> fetch_result_pages(const std::vector<SerpResult>& results, const net::Client& client,
                                           const ResultFetchPlan& plan, const EmitFn& emit);

}  // namespace tessaloom::rank
