/*
 * Renders one results page in a hidden window and waits for its HTML. The capture script in the
 * page sends the document as navigations to a capture address; the navigation handler feeds them
 * to a channel shared with the waiting caller and acknowledges accepted pieces, so that the page
 * sends the next. The channel's future is taken before the window opens, since the handlers may
 * settle the channel from then on.
 */
#include "rank/serp_render.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>

#include "base/localized.hpp"
#include "net/url.hpp"
#include "render/capture.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::rank {
namespace {

// Closes the window however the rendering ends.
struct WindowCloser {
    platform::WindowPtr window;
    ~WindowCloser() {
        if (window) window->close();
    }
};

}  // namespace

Result<std::string> render_serp_page(const platform::AppHandle& app, const std::string& url,
                                     std::string_view locale, std::chrono::milliseconds timeout) {
    const auto say = [locale](std::string_view chinese, std::string_view english, std::string_view detail) {
        return pick_localized(locale, std::string(chinese) + std::string(detail), std::string(english) + std::string(detail));
    };
    const std::string label = fmt::format("js-crawl-{}", render::next_window_number());
    auto page = net::Url::parse_or_error(url);
    if (!page) return fail(say("URL 解析失败: ", "Invalid search URL: ", page.error()));

    // The handlers run on the main thread and may outlive this call by a moment: they hold the
    // channel and find the window by its label.
    auto channel = std::make_shared<render::CaptureChannel>(render::new_capture_token());
    const std::string script = render::crawl_page_script(channel->token());
    const std::string world(render::kCaptureWorld);

    platform::WindowOptions options;
    options.label = label;
    options.title = "JS Crawler";
    options.url = page->href();
    options.visible = false;
    options.init_script = script;
    options.init_script_world = world;
    options.on_navigation = [app, label, channel, world](const std::string& uri) {
        return channel->on_navigation(uri, [app, label, world](const std::string& doc, std::uint64_t chunk) {
            // Acknowledge after this navigation has been decided, not from inside the decision.
            runtime::spawn([app, label, world, ack = render::capture_ack_script(doc, chunk)] {
                if (auto w = app.find_window(label)) w->evaluate(ack, world, [](Result<json>) {});
            });
        });
    };
    // The script also runs at load, in case the document has changed since; where it is already
    // running, the second run only kicks its readiness check.
    options.on_load_finished = [app, label, script, world](const std::string&) {
        if (auto w = app.find_window(label)) w->evaluate(script, world, [](Result<json>) {});
    };
    // Closing drops an unanswered promise, which ends the wait below at once with a future_error
    // instead of at the timeout.
    options.on_closed = [channel] { channel->close(); };

    auto html = channel->result();
    auto window = app.create_window(std::move(options));
    if (!window) return fail(say("WebView 创建失败: ", "Could not open the rendering window: ", window.error()));
    WindowCloser closer{*window};

    // The calling thread blocks here and in the wait below, so it must not be the main thread,
    // where the handlers run.
    if (auto injected = (*window)->evaluate(script, world).get(); !injected)
        return fail(say("JS 注入失败: ", "Could not run the capture script: ", injected.error()));
    if (html.wait_for(timeout) != std::future_status::ready)
        return fail(say("JS 渲染超时（45s），请确认目标站可访问: ",
                        "The results page did not finish rendering within 45 s; check that the site is reachable: ", url));
    try {
        // The value is itself a Result, so an error set on the channel passes through as it is.
        return html.get();
    } catch (const std::future_error&) {
        return fail(say("导航通道断开: ", "The rendering window closed before the page arrived: ", url));
    }
}

}  // namespace tessaloom::rank
