/*
 * Packs the caller's arguments into a research request, wires the window rendering, the pause and
 * the event sending into callbacks, and runs the research on the calling thread.
 */
#include "commands/rank.hpp"

#include <thread>

#include "base/localized.hpp"
#include "rank/research.hpp"
#include "rank/serp_render.hpp"

namespace tessaloom::commands {

Result<std::vector<RankResult>> research_ranks(platform::AppHandle app, std::string keyword, std::string engine,
                                               bool skip_seo, std::optional<std::string> region,
                                               std::optional<std::string> language, std::optional<std::string> locale) {
    // Only an absent value gets the default; a region or language given as an empty string is
    // passed on empty.
    rank::ResearchRequest request{.keyword = std::move(keyword),
                                  .engine = std::move(engine),
                                  .skip_seo = skip_seo,
                                  .region = region ? std::move(*region) : "CN",
                                  .language = language ? std::move(*language) : "zh-CN",
                                  .locale = locale.value_or(std::string(kDefaultLocale))};
    // The render and emit callbacks refer to `app` and `request` in this frame, so they are valid
    // only until this function returns and must not be stored.
    rank::ResearchServices services{
        .render = [&app, &request](const std::string& url) { return rank::render_serp_page(app, url, request.locale); },
        .pause = [] { std::this_thread::sleep_for(rank::research_pause()); },
        .emit = [&app](std::string_view event, const json& payload) { app.emit(event, payload); },
    };
    return rank::research(request, services);
}

}  // namespace tessaloom::commands
