#pragma once
// Instant rank research: where the organic results for one keyword stand on Bing or Google now.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "models/records.hpp"
#include "rank/rank_results.hpp"

namespace tessaloom::rank {

struct ResearchRequest {
    std::string keyword;  // used as given
    std::string engine;   // "bing" or "google" (see engine_name)
    bool skip_seo = false;
    std::string region = "CN";
    std::string language = "zh-CN";
    std::string locale = "zh-CN";  // the language of the messages
};

/// What a research uses of the world around it; the command fills it from the application.
struct ResearchServices {
    /// The HTML of the results page at a URL, or the error text that ends the research.
    std::function<Result<std::string>(const std::string& url)> render;
    /// The pause between rendering and parsing.
    std::function<void()> pause;
    EmitFn emit;
};

/// A random pause of 2 to 6 seconds (whole milliseconds, 2000..5999).
std::chrono::milliseconds research_pause();

/// Renders the results page, pauses, parses it and, unless skip_seo, completes every result from
/// its own page (ten at a time, "rank-research-progress" after each). Nothing is stored.
Result<std::vector<RankResult>> research(const ResearchRequest& request, const ResearchServices& services);

}  // namespace tessaloom::rank
