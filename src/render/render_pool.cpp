#include "render/render_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <numeric>

#include "base/log.hpp"
#include "render/capture.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::render {

// One window of the pool and the page it is rendering. The window's handlers run on the main
// thread and reach the page's channel through the slot, so each page gets a fresh channel while
// the window, its web process and its capture token stay.
struct RenderPool::Slot {
    std::mutex mutex;
    std::shared_ptr<CaptureChannel> page;  // the page being rendered; none while the window is idle
    std::weak_ptr<platform::Window> window_ref;
    platform::WindowPtr window;  // owned by the pool (empty in the handlers' copy)
    std::string token = new_capture_token();
    std::size_t pages = 0;    // pages served (the pool's mutex guards it)
    std::size_t process = 0;  // which of the pool's web processes the window runs in
    // The document the window shows now, and the one whose capture is arriving (main thread
    // writes, the rendering thread reads once the capture is complete).
    platform::CommittedDocument committed_document;
    platform::CommittedDocument captured_document;
    // Whether a document has been committed since the page began: until then the window may still
    // show the page before, whose capture script may send its last piece again.
    bool page_committed = false;
    // When the page was asked for and when it reached each step, for the debug log's account of
    // where a page's time goes (main thread writes, the rendering thread reads at the end).
    using Clock = std::chrono::steady_clock;
    Clock::time_point asked, committed_at, loaded_at, capture_began;

    std::shared_ptr<CaptureChannel> current() {
        std::lock_guard lock(mutex);
        return page;
    }
    void set_page(std::shared_ptr<CaptureChannel> channel) {
        std::lock_guard lock(mutex);
        page = std::move(channel);
        captured_document = {};
        page_committed = false;
        asked = Clock::now();
        committed_at = loaded_at = capture_began = {};
    }
    void committed(const platform::CommittedDocument& document) {
        std::lock_guard lock(mutex);
        committed_document = document;
        if (page) {
            page_committed = true;
            committed_at = Clock::now();
        }
    }
    void loaded() {
        std::lock_guard lock(mutex);
        if (page_committed) loaded_at = Clock::now();
    }
    bool showing_page() {
        std::lock_guard lock(mutex);
        return page_committed;
    }
    // A piece of a capture arrives: it comes from the document committed last.
    void capturing() {
        std::lock_guard lock(mutex);
        if (capture_began == Clock::time_point{}) capture_began = Clock::now();
        captured_document = committed_document;
    }
    // "commit 40 ms, load 120 ms, ready 310 ms, sent 330 ms" from when the page was asked for;
    // a step not reached is "-".
    std::string timings() {
        std::lock_guard lock(mutex);
        auto since = [&](Clock::time_point t) {
            if (t == Clock::time_point{}) return std::string("-");
            return fmt::format("{} ms", std::chrono::duration_cast<std::chrono::milliseconds>(t - asked).count());
        };
        return fmt::format("commit {}, load {}, ready {}, sent {}", since(committed_at), since(loaded_at),
                           since(capture_began), since(Clock::now()));
    }
    platform::CommittedDocument captured() {
        std::lock_guard lock(mutex);
        return captured_document;
    }
};

namespace {

const std::string kWorld(kCaptureWorld);
constexpr std::string_view kTarget = "tessaloom::render";

}  // namespace

RenderPool::RenderPool(platform::AppHandle app, RenderPoolOptions options)
    : app_(std::move(app)), options_(options) {
    options_.windows = std::max<std::size_t>(options_.windows, 1);
    options_.pages_per_window = std::max<std::size_t>(options_.pages_per_window, 1);
    options_.windows_per_process = std::max<std::size_t>(options_.windows_per_process, 1);
    opening_.assign((options_.windows + options_.windows_per_process - 1) / options_.windows_per_process, 0);
}

RenderPool::~RenderPool() {
    std::vector<std::shared_ptr<Slot>> open;
    {
        std::lock_guard lock(mutex_);
        open.swap(open_);
        free_.clear();
    }
    for (auto& slot : open)
        if (slot->window) slot->window->close();
}

std::size_t RenderPool::open_windows() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

// Where a new window goes: into one of the pool's web processes that has room and a window that
// has already served a page (a view made beside one that has loaded nothing yet does not share
// its process), or into one that has no window yet; of those, the one with the fewest windows.
// None while every process with room is still starting: the caller waits.
std::optional<std::size_t> RenderPool::process_to_join() const {
    std::optional<std::size_t> best;
    std::size_t best_members = 0;
    for (std::size_t p = 0; p < opening_.size(); ++p) {
        std::size_t members = opening_[p];
        bool serving = false;
        for (const auto& s : open_)
            if (s->process == p) {
                ++members;
                serving = serving || (s->pages > 0 && !s->window->closed());
            }
        if (members >= options_.windows_per_process || (members > 0 && !serving)) continue;
        if (!best || members < best_members) {
            best = p;
            best_members = members;
        }
    }
    return best;
}

Result<std::shared_ptr<RenderPool::Slot>> RenderPool::open_slot(std::size_t process) {
    auto slot = std::make_shared<Slot>();
    slot->process = process;
    platform::WindowPtr share_with;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : open_)
            if (s->process == process && s->pages > 0 && !s->window->closed()) {
                share_with = s->window;
                break;
            }
    }
    std::string script = crawl_page_script(slot->token);
    std::weak_ptr<Slot> weak = slot;

    platform::WindowOptions options;
    options.label = fmt::format("js-crawl-{}", next_window_number());
    options.title = "JS Crawler";
    options.visible = false;
    options.init_script = script;
    options.init_script_world = kWorld;
    options.page_script = page_activity_script();
    options.group = group_;
    options.share_process_with = std::move(share_with);
    options.load_images = false;
    options.gpu_compositing = false;
    // Painting the page and handing each painted frame to this process grows with the pixels;
    // at 0.75 the page keeps its 1280 × 800 viewport on 44 % fewer of them, and only text set
    // below 12 px is enlarged. Smaller scales enlarge ordinary text (see paint_scale), which
    // moves what scripts see of the layout.
    options.paint_scale = 0.75;
    options.on_navigation = [weak](const std::string& uri) {
        auto slot = weak.lock();
        auto page = slot ? slot->current() : nullptr;
        if (!page) return !is_capture_address(uri);
        // A piece from the document shown before this page began is not this page's capture.
        if (is_capture_address(uri) && !slot->showing_page()) return false;
        // Only pieces that can still complete the capture tell which document it is.
        if (is_capture_address(uri) && page->waiting()) slot->capturing();
        return page->on_navigation(uri, [weak](const std::string& doc, std::uint64_t chunk) {
            // Acknowledge after this navigation has been decided, not from inside the decision.
            runtime::spawn([weak, ack = capture_ack_script(doc, chunk)] {
                auto slot = weak.lock();
                if (auto w = slot ? slot->window_ref.lock() : nullptr) w->evaluate(ack, kWorld, [](Result<json>) {});
            });
        });
    };
    options.on_load_committed = [weak](const platform::CommittedDocument& document) {
        if (auto slot = weak.lock()) slot->committed(document);
    };
    options.on_load_finished = [weak, script](const std::string&) {
        auto slot = weak.lock();
        if (!slot || !slot->current()) return;
        slot->loaded();
        if (auto w = slot->window_ref.lock()) w->evaluate(script, kWorld, [](Result<json>) {});
    };
    // A page that cannot load ends its render at once with the engine's reason.
    options.on_load_failed = [weak](const std::string& uri, const std::string& error) {
        auto slot = weak.lock();
        if (auto page = slot ? slot->current() : nullptr) page->fail(fmt::format("{}: {}", uri, error));
    };
    options.on_closed = [weak] {
        auto slot = weak.lock();
        if (auto page = slot ? slot->current() : nullptr) page->close();
    };

    auto window = app_.create_window(std::move(options));
    if (!window) return fail(window.error());
    slot->window = *window;
    slot->window_ref = *window;
    return slot;
}

Result<std::shared_ptr<RenderPool::Slot>> RenderPool::acquire() {
    std::size_t process = 0;
    {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> join;
        freed_.wait(lock, [&] {
            if (!free_.empty()) return true;
            std::size_t opening = std::accumulate(opening_.begin(), opening_.end(), std::size_t{0});
            return open_.size() + opening < options_.windows && (join = process_to_join());
        });
        if (!free_.empty()) {
            auto slot = free_.back();
            free_.pop_back();
            return slot;
        }
        process = *join;
        ++opening_[process];
    }
    auto slot = open_slot(process);
    std::lock_guard lock(mutex_);
    --opening_[process];
    if (slot) open_.push_back(*slot);
    freed_.notify_all();
    return slot;
}

void RenderPool::release(const std::shared_ptr<Slot>& slot, bool healthy) {
    slot->set_page(nullptr);
    bool keep = false;
    {
        std::lock_guard lock(mutex_);
        keep = healthy && ++slot->pages < options_.pages_per_window && !slot->window->closed();
    }
    if (keep) {
        // Idle on an empty document: the page's timers and scripts stop with it.
        slot->window->load("about:blank");
    } else {
        slot->window->close();
    }
    std::lock_guard lock(mutex_);
    if (keep) free_.push_back(slot);
    else std::erase(open_, slot);
    // Waiting workers may now take this window or join its process.
    freed_.notify_all();
}

std::expected<RenderedPage, RenderFailure> RenderPool::render(const std::string& url, std::chrono::milliseconds timeout) {
    const auto failed = [](RenderFailureKind kind, std::string_view words, std::string detail) {
        return std::unexpected(RenderFailure{kind, fmt::format("{}{}", words, detail), std::move(detail)});
    };
    auto slot = acquire();
    if (!slot) return failed(RenderFailureKind::window, "WebView 创建失败: ", std::move(slot.error()));
    auto page = std::make_shared<CaptureChannel>((*slot)->token);
    auto html = page->result();
    (*slot)->set_page(page);
    (*slot)->window->load(url);

    std::expected<RenderedPage, RenderFailure> outcome;
    if (html.wait_for(timeout) != std::future_status::ready) {
        outcome = failed(RenderFailureKind::timeout, "JS 渲染超时（45s），请确认目标站可访问: ", url);
    } else {
        try {
            if (auto text = html.get()) {
                auto document = (*slot)->captured();
                RenderedPage rendered{.html = std::move(*text),
                                      .url = document.uri.empty() ? url : std::move(document.uri),
                                      .status = document.status,
                                      .settled = !page->cut_short()};
                for (auto& [name, value] : document.headers)
                    rendered.headers.push_back({std::move(name), std::move(value)});
                outcome = std::move(rendered);
            } else {
                // The channel fails only when the page's load failed (see on_load_failed).
                outcome = failed(RenderFailureKind::load, "页面加载失败: ", std::move(text.error()));
            }
        } catch (const std::future_error& e) {
            outcome = failed(RenderFailureKind::broken, "导航通道断开: ", e.what());
        }
    }
    page->close();
    // Where the page's time went: the load, the wait until the page settled, and the transfer of
    // its HTML over the channel.
    log::debug(kTarget, "rendered {} ({}): {}", url, outcome ? "captured" : "failed",
               (*slot)->timings());
    release(*slot, outcome.has_value());
    return outcome;
}

}  // namespace tessaloom::render
