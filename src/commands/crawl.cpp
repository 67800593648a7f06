#include "commands/crawl.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "crawl/control.hpp"
#include "crawl/log_target.hpp"
#include "crawl/rendered_fetch.hpp"
#include "crawl/run.hpp"
#include "database/crawl_queries.hpp"

namespace tessaloom::commands {
namespace {


// The most pages answered as a list. The window reads an answer in one piece on its only thread:
// 5,000 pages without their audits are about 10 MB of text on a usual site, read in well under a
// tenth of a second, while 200,000 pages would be hundreds of megabytes, near what one script
// string can hold. A larger crawl answers where its pages are ({"task_id", "total"}); the window
// already has them from the page events, and reads them from storage in slices otherwise.
constexpr std::size_t kAnswerPageLimit = 5000;

}  // namespace

Result<JsonText> crawl_url(platform::AppHandle app, std::shared_ptr<database::DbState> db, crawl::CrawlArgs args,
                           std::uint64_t arrival) {
    // Reached by pause and cancel from now on, while the database opens and the rendering windows
    // are prepared too.
    auto control = crawl::register_crawl(arrival);
    if (auto refused = db->write_refusal(args.locale)) return fail(std::move(*refused));
    // Refused before anything else happens: no task is made.
    auto settings = crawl::resolve_settings(args);
    if (!settings) return fail(std::move(settings.error()));
    // The crawl's rendering windows, one per worker, made when a page is first rendered and
    // closed when the crawl ends.
    auto pool = std::make_shared<render::RenderPool>(app, render::RenderPoolOptions{.windows = settings->concurrency});
    crawl::CrawlServices services{
        .emit = [app](std::string_view event, const json& payload) { app.emit(event, payload); },
        .db = std::move(db),
        .render = [pool](const crawl::RenderRequest& request) { return crawl::fetch_page_rendered(*pool, request); },
        .answer_records = kAnswerPageLimit,
        .control = std::move(control),
    };
    auto results = crawl::run_crawl(services, std::move(*settings));
    if (!results) return fail(results.error());
    // Every page's audit is stored; the window reads the one it shows from there.
    const auto& store = *results;
    if (store->size() > kAnswerPageLimit)
        return JsonText{fmt::format(R"({{"task_id":{},"total":{}}})", store->task_id(), store->size())};
    return JsonText{store->take_json(false)};
}

Result<void> set_crawl_paused(bool paused, std::uint64_t arrival) {
    log::debug(crawl::kLogTarget, "set_crawl_paused called with {}", paused);
    crawl::set_running_crawls_paused(paused, arrival);
    return ok();
}

Result<void> cancel_crawl(std::uint64_t arrival) {
    log::debug(crawl::kLogTarget, "cancel_crawl called");
    crawl::cancel_running_crawls(arrival);
    return ok();
}

Result<void> delete_crawl_task(std::shared_ptr<database::DbState> db, std::int64_t task_id,
                               std::optional<std::string> locale) {
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto done = database::delete_task(*conn, task_id); !done) return fail(db->failure_text(done.error(), locale));
    return ok();
}

Result<void> clear_crawl_history(std::shared_ptr<database::DbState> db, std::optional<std::string> locale) {
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto done = database::delete_all_history(*conn); !done) return fail(db->failure_text(done.error(), locale));
    return ok();
}

}  // namespace tessaloom::commands
