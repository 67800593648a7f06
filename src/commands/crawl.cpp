#include "commands/crawl.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "crawl/control.hpp"
#include "crawl/rendered_fetch.hpp"
#include "crawl/run.hpp"
#include "database/crawl_queries.hpp"

namespace tessaloom::commands {
namespace {

constexpr std::string_view kTarget = "tessaloom::commands::crawl";

// The most pages answered as a list. The window reads an answer in one piece on its only thread:
// 5,000 pages without their audits are about 10 MB of text on a usual site, read in well under a
// tenth of a second, while 200,000 pages would be hundreds of megabytes, near what one script
// string can hold. A larger crawl answers where its pages are ({"task_id", "total"}); the window
// already has them from the page events, and reads them from storage in slices otherwise.
constexpr std::size_t kAnswerPageLimit = 5000;

}  // namespace

Result<JsonText> crawl_url(platform::AppHandle app, std::shared_ptr<database::DbState> db, std::string url,
                           std::optional<std::uint64_t> max_depth, std::optional<std::uint64_t> max_pages,
                           std::optional<std::uint64_t> concurrency, std::optional<std::uint64_t> per_host,
                           std::optional<std::int64_t> resume_task_id, std::optional<bool> use_js_render,
                           std::optional<std::string> render_mode, std::optional<std::string> locale,
                           std::optional<std::vector<std::string>> keywords) {
    if (db->read_only()) return fail(database::read_only_text(locale));
    crawl::CrawlArgs args{.url = std::move(url),
                          .max_depth = max_depth,
                          .max_pages = max_pages,
                          .concurrency = concurrency,
                          .per_host = per_host,
                          .resume_task_id = resume_task_id,
                          .use_js_render = use_js_render,
                          .render_mode = std::move(render_mode),
                          .locale = std::move(locale),
                          .keywords = std::move(keywords)};
    // The crawl's rendering windows, one per worker, made when a page is first rendered and
    // closed when the crawl ends.
    auto pool = std::make_shared<render::RenderPool>(
        app, render::RenderPoolOptions{.windows = crawl::resolve_settings(args).concurrency});
    crawl::CrawlServices services{
        .emit = [app](std::string_view event, const json& payload) { app.emit(event, payload); },
        .db = std::move(db),
        .render = [pool](const crawl::RenderRequest& request) { return crawl::fetch_page_rendered(*pool, request); },
        .answer_records = kAnswerPageLimit,
    };
    auto results = crawl::run_crawl(services, args);
    if (!results) return fail(results.error());
    // Every page's audit is stored; the window reads the one it shows from there.
    const auto& store = *results;
    if (store->size() > kAnswerPageLimit)
        return JsonText{fmt::format(R"({{"task_id":{},"total":{}}})", store->task_id(), store->size())};
    return JsonText{store->take_json(false)};
}

Result<void> set_crawl_paused(bool paused) {
    log::debug(kTarget, "set_crawl_paused called with {}", paused);
    crawl::set_running_crawls_paused(paused);
    return ok();
}

Result<void> cancel_crawl() {
    log::debug(kTarget, "cancel_crawl called");
    crawl::cancel_running_crawls();
    return ok();
}

Result<void> delete_crawl_task(std::shared_ptr<database::DbState> db, std::int64_t task_id,
                               std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(database::not_initialised_text(locale));
    if (db->read_only()) return fail(database::read_only_text(locale));
    return database::delete_task(*conn, task_id);
}

Result<void> clear_crawl_history(std::shared_ptr<database::DbState> db, std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(database::not_initialised_text(locale));
    if (db->read_only()) return fail(database::read_only_text(locale));
    return database::delete_all_history(*conn);
}

}  // namespace tessaloom::commands
