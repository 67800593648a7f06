/*
 * Runs one keyword search from start to finish: it settles the engine, builds the address, has the
 * caller's `render` supply the HTML, pauses, parses, and then either converts the results directly
 * or completes them from their own pages. A failed render, an empty parse or a client that cannot
 * be built ends the run with an error text.
 */
#include "rank/research.hpp"

#include "base/localized.hpp"

#include <random>

#include "net/user_agents.hpp"
#include "rank/search_engines.hpp"

namespace tessaloom::rank {

std::chrono::milliseconds research_pause() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(2000, 5999)(rng));
}

Result<std::vector<RankResult>> research(const ResearchRequest& request, const ResearchServices& services) {
    // Settled once so that address, parser and records agree; "Bing" with a capital becomes
    // "google" in all three.
    const std::string engine = engine_name(request.engine);
    const std::string url = build_search_url(engine, request.keyword, request.region, request.language);
    auto html = services.render(url);
    if (!html) return fail(std::move(html.error()));
    if (services.pause) services.pause();

    const auto results = parse_serp(engine, *html);
    if (results.empty())
        return fail(pick_localized(request.locale, "未解析到搜索结果（可能触发人机验证），请稍后重试或使用手动捕获。",
                                   "No search results parsed (a robot check may have been triggered); try again later "
                                   "or use manual capture."));
    if (request.skip_seo) return serp_results_to_rank_results(results, request.keyword, engine);

    auto client = build_result_page_client(net::next_user_agent(), request.language, request.locale);
    if (!client) return fail(std::move(client.error()));
    // The tasks borrow `client` and the temporary plan, both of which live until this call has
    // waited for them.
    return fetch_result_pages(results, *client,
                              {.keyword = request.keyword,
                               .engine = engine,
                               .max_in_flight = kResultPagesInFlight,
                               .progress_event = "rank-research-progress"},
                              services.emit);
}

}  // namespace tessaloom::rank
