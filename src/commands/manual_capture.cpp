/*
 * Runs one browser window, found by a fixed label, in which the user pages through search results.
 * Starting resets the capture state in rank, then opens the window with a script and a navigation
 * handler that share one token; captured pages reach that state through the handler. The capture
 * and paging commands only run scripts in the window, and finishing turns the collected pages into
 * results. Since the state lives outside the window, closing the window does not discard it.
 */
#include "commands/manual_capture.hpp"

#include "base/localized.hpp"
#include "net/url.hpp"
#include "rank/manual_capture.hpp"
#include "rank/search_engines.hpp"
#include "render/capture.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::commands {
namespace {

using rank::kManualWindowLabel;

std::string locale_or_default(const std::optional<std::string>& locale) {
    return locale ? *locale : std::string(kDefaultLocale);
}

// The handle is copied into the lambda, because the emitter is kept by the navigation handler and
// is called after the command has returned.
rank::EmitFn emitter(const platform::AppHandle& app) {
    return [app](std::string_view event, const json& payload) { app.emit(event, payload); };
}

}  // namespace

Result<void> start_manual_capture(platform::AppHandle app, std::string keyword, std::string engine,
                                  std::optional<std::string> region, std::optional<std::string> language,
                                  std::optional<std::string> locale) {
    const std::string loc = locale_or_default(locale);
    const std::string engine_name = rank::engine_name(engine);
    const std::string lang = language ? *language : "zh-CN";
    const std::string url = rank::build_search_url(engine_name, keyword, region ? *region : "CN", lang);
    const std::string token = render::new_capture_token();
    // The keyword is moved away here, so the search URL has to be built from it beforehand.
    rank::begin_manual_capture(rank::manual_capture_state(), std::move(keyword), engine_name, lang, token);

    auto page = net::Url::parse_or_error(url);
    if (!page) return fail(pick_localized(loc, "URL 解析失败", "Failed to parse URL") + ": " + page.error());

    // Closing is queued on the main loop before the new window is, so the label is free again
    // when the new window is made.
    if (auto old = app.find_window(kManualWindowLabel)) old->close();

    const std::string script = rank::manual_capture_script(token);
    const std::string world(render::kCaptureWorld);
    rank::ManualWindowContext context{
        .token = token,
        .locale = loc,
        .emit = emitter(app),
        .ack = [app, world](const std::string& document, std::uint64_t chunk) {
            // After this navigation has been decided, not from inside the decision.
            runtime::spawn([app, world, ack = render::capture_ack_script(document, chunk)] {
                // The window is looked up again by label when the task runs: if it has been closed
                // meanwhile, the acknowledgement is simply dropped.
                if (auto w = app.find_window(kManualWindowLabel)) w->evaluate(ack, world, [](Result<json>) {});
            });
        },
    };

    platform::WindowOptions options;
    options.label = std::string(kManualWindowLabel);
    options.title = pick_localized(loc, "手动抓取 - 排名研究", "Manual Capture - Rank Research");
    options.url = page->href();
    options.visible = true;
    options.init_script = script;
    options.init_script_world = world;
    // The handler owns the context from here on, so the context cannot be used below. Its return
    // value is rank's decision on the navigation.
    options.on_navigation = [context = std::move(context)](const std::string& uri) {
        return rank::on_manual_capture_navigation(rank::manual_capture_state(), uri, context);
    };
    // The same script is given as the init script, run after each finished load and run once more
    // right after creation, so it has to bear being evaluated repeatedly in one page.
    options.on_load_finished = [app, script, world](const std::string&) {
        if (auto w = app.find_window(kManualWindowLabel)) w->evaluate(script, world, [](Result<json>) {});
    };
    auto window = app.create_window(std::move(options));
    if (!window)
        return fail(pick_localized(loc, "手动抓取窗口创建失败", "Failed to create manual capture window") + ": " +
                    window.error());
    (*window)->evaluate(script, world, [](Result<json>) {});
    return ok();
}

Result<void> capture_manual_html(platform::AppHandle app, std::optional<std::string> locale) {
    const std::string loc = locale_or_default(locale);
    auto window = app.find_window(kManualWindowLabel);
    if (!window)
        return fail(pick_localized(loc, "手动抓取窗口未打开，请先点击「打开浏览器抓取」",
                                   "Manual capture window is not open, please click \"Open Browser Capture\" first"));
    // Waits for the evaluation to end. Success means the trigger ran, not that the page has been
    // received.
    auto done = window->evaluate(std::string(rank::kTriggerCaptureScript), std::string(render::kCaptureWorld)).get();
    if (!done) return fail(pick_localized(loc, "触发捕获失败", "Failed to trigger capture") + ": " + done.error());
    return ok();
}

Result<void> manual_next_page(platform::AppHandle app, std::optional<std::string> locale) {
    const std::string loc = locale_or_default(locale);
    auto window = app.find_window(kManualWindowLabel);
    if (!window) return fail(pick_localized(loc, "手动抓取窗口未打开", "Manual capture window is not open"));
    auto done =
        window->evaluate(std::string(rank::manual_next_page_script()), std::string(render::kCaptureWorld)).get();
    // Only a failed evaluation is an error; the value the script returns is not looked at.
    if (!done) return fail(pick_localized(loc, "翻页失败", "Failed to go to next page") + ": " + done.error());
    return ok();
}

Result<void> close_manual_capture(platform::AppHandle app, std::optional<std::string> /*locale*/) {
    // Closing an open window cannot fail here; the locale would only word that failure.
    if (auto window = app.find_window(kManualWindowLabel)) window->close();
    return ok();
}

Result<json> manual_capture_state(platform::AppHandle app) {
    // The rank:: qualifier is needed, as the bare name would mean this command itself.
    auto& state = rank::manual_capture_state();
    std::lock_guard lock(state.mutex);
    // The lock makes keyword, engine and page count belong to the same capture, while active comes
    // from the window: three captured pages and a closed window give pages_count 3 and active
    // false.
    return json{{"keyword", state.keyword},
                {"engine", state.engine},
                {"pages_count", state.pages.size()},
                {"active", app.find_window(kManualWindowLabel) != nullptr}};
}

Result<std::vector<RankResult>> finish_manual_capture(platform::AppHandle app, bool skip_seo,
                                                      std::optional<std::string> locale) {
    auto results = rank::finish_manual_capture_results(rank::manual_capture_state(), skip_seo,
                                                       locale_or_default(locale), emitter(app));
    // Tests for an error, not for content: an empty list of results also closes the window.
    if (results)
        if (auto window = app.find_window(kManualWindowLabel)) window->close();
    return results;
}

}  // namespace tessaloom::commands
