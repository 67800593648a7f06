#include "crawl/rendered_fetch.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "crawl/capture.hpp"
#include "crawl/crawl_log.hpp"
#include "net/url.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::crawl {
namespace {

using namespace std::chrono_literals;

// The window as its handlers see it: set once it exists, read on the main thread.
class WindowCell {
public:
    void set(const platform::WindowPtr& w) {
        std::lock_guard lock(mutex_);
        window_ = w;
    }
    platform::WindowPtr get() const {
        std::lock_guard lock(mutex_);
        return window_.lock();
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<platform::Window> window_;
};

// Closes the window however the fetch ends.
struct WindowCloser {
    platform::WindowPtr window;
    ~WindowCloser() {
        if (window) window->close();
    }
};

}  // namespace

std::uint16_t probe_status(std::string_view url, std::string_view user_agent) {
    auto client = net::Client::build({.user_agent = std::string(user_agent), .timeout = 5s});
    if (!client) client = net::Client::build();
    if (!client) return 0;
    auto response = client->send({.method = net::Method::head,
                                  .url = std::string(url),
                                  .user_agent = std::string(user_agent),
                                  .timeout = 5s});
    return response ? static_cast<std::uint16_t>(response->status) : 0;
}

Result<ParsedPage> fetch_page_rendered(const platform::AppHandle& app, const RenderRequest& request,
                                       std::chrono::milliseconds timeout) {
    print_stdout_line(fmt::format("DEBUG: [JS] Crawling page: {}", redact_url(request.url)));
    std::uint16_t status = request.status ? *request.status : probe_status(request.url, request.user_agent);

    std::string label = fmt::format("js-crawl-{}", next_window_number());
    auto channel = std::make_shared<CaptureChannel>(new_capture_token());
    auto page = net::Url::parse_or_error(request.url);
    if (!page) return fail("URL 解析失败: " + page.error());

    // The handlers run on the main thread and may outlive this call by a moment; they hold the
    // channel, and the window only weakly.
    auto window_cell = std::make_shared<WindowCell>();
    std::string script = crawl_page_script(channel->token());
    std::string world(kCaptureWorld);

    platform::WindowOptions options;
    options.label = label;
    options.title = "JS Crawler";
    options.url = page->href();
    options.visible = false;
    options.init_script = script;
    options.init_script_world = world;
    options.on_navigation = [channel, window_cell, world](const std::string& uri) {
        return channel->on_navigation(uri, [window_cell, world](const std::string& doc, std::uint64_t chunk) {
            // Acknowledge after this navigation has been decided, not from inside the decision.
            runtime::spawn([window_cell, world, ack = capture_ack_script(doc, chunk)] {
                if (auto w = window_cell->get()) w->evaluate(ack, world, [](Result<json>) {});
            });
        });
    };
    options.on_load_finished = [window_cell, script, world](const std::string&) {
        if (auto w = window_cell->get()) w->evaluate(script, world, [](Result<json>) {});
    };
    // A page that cannot load ends the render at once with the engine's reason.
    options.on_load_failed = [channel, url = request.url](const std::string&, const std::string& error) {
        channel->fail(fmt::format("页面加载失败: {}: {}", url, error));
    };
    options.on_closed = [channel] { channel->close(); };

    auto html = channel->result();
    auto window = app.create_window(std::move(options));
    if (!window) return fail("WebView 创建失败: " + window.error());
    WindowCloser closer{*window};
    window_cell->set(*window);

    if (html.wait_for(timeout) != std::future_status::ready)
        return fail(fmt::format("JS 渲染超时（45s），请确认目标站可访问: {}", request.url));
    std::string text;
    try {
        auto captured = html.get();
        if (!captured) return fail(captured.error());
        text = std::move(*captured);
    } catch (const std::future_error& e) {
        return fail(fmt::format("导航通道断开: {}", e.what()));
    }
    closer.window->close();
    closer.window = nullptr;
    static const std::vector<std::string> kNoKeywords;
    return parse_page(text, request.url, request.url, status, "text/html", net::Headers{}, request.site_root,
                      request.site_twin, request.locale, request.keywords ? *request.keywords : kNoKeywords);
}

}  // namespace tessaloom::crawl
