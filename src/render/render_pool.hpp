#pragma once
// The hidden rendering windows of one crawl, reused from page to page.
//
// Starting a browser engine process for every page costs far more than rendering the page, so a
// crawl keeps up to `windows` hidden windows (one per worker) in a web context of its own, a few
// web processes serving several windows each, and loads page after page into them. A window that
// failed a page, or that has served many pages, is closed and replaced by a fresh one, so a page
// that misbehaves cannot leak into the next one and memory stays bounded. When the pool goes, its
// windows are closed and its context let go: no window outlives its crawl.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "net/http.hpp"
#include "platform/app.hpp"

namespace tessaloom::render {

struct RenderPoolOptions {
    std::size_t windows = 1;
    /// Pages a window serves before it is replaced.
    std::size_t pages_per_window = 200;
    /// Windows that share one web process. A web process runs all its pages on one thread, so a
    /// pool with more windows spreads them over several processes.
    std::size_t windows_per_process = 4;
};

/// A rendered page as the engine ended on it.
struct RenderedPage {
    std::string html;
    /// The address of the document that was captured: where the page's own script took the
    /// window (a script redirect), else the address loaded.
    std::string url;
    /// The HTTP status and response headers that document was served with (0 and none when
    /// not known).
    unsigned status = 0;
    net::Headers headers;
    /// False when a bound ended the wait before the page had settled: the page is captured as it
    /// stood then.
    bool settled = true;
};

/// Why a page could not be rendered: no window could be opened, the page's load failed, or
/// nothing arrived in time (or the capture broke off). The texts are in Chinese, as the rank
/// research shows them too; callers decide by the kind.
enum class RenderFailureKind { window, load, timeout, broken };
struct RenderFailure {
    RenderFailureKind kind = RenderFailureKind::broken;
    std::string text;    // "页面加载失败: <address>: <the engine's reason>" and the like
    std::string detail;  // the text after its fixed words ("<address>: <the engine's reason>")
};

class RenderPool {
public:
    RenderPool(platform::AppHandle app, RenderPoolOptions options);
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    /// Loads `url` into a free window (waiting for one) and answers the document's HTML as the
    /// capture script sends it, with the document's address, or the reason it could not: the
    /// window could not be made, the page's load failed, or nothing arrived within `timeout`.
    std::expected<RenderedPage, RenderFailure> render(const std::string& url, std::chrono::milliseconds timeout);

    /// Windows open now.
    std::size_t open_windows() const;

    struct Slot;

private:
    Result<std::shared_ptr<Slot>> acquire();
    void release(const std::shared_ptr<Slot>& slot, bool healthy);
    Result<std::shared_ptr<Slot>> open_slot(std::size_t process);
    std::optional<std::size_t> process_to_join() const;

    platform::AppHandle app_;
    RenderPoolOptions options_;
    std::shared_ptr<platform::WindowGroup> group_ = std::make_shared<platform::WindowGroup>();

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::shared_ptr<Slot>> free_;
    std::vector<std::shared_ptr<Slot>> open_;  // free or in use
    std::vector<std::size_t> opening_;  // windows being opened, by web process
};

}  // namespace tessaloom::render
