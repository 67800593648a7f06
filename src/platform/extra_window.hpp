#pragma once
// Extra windows (rendering, measurement, capture, warm-up): remote pages in an ephemeral,
// sandboxed web context, with no command bridge at all.
#include <webkit2/webkit2.h>

#include <atomic>

#include "platform/app_core.hpp"

namespace tessaloom::platform {

class ExtraWindow final : public Window, public std::enable_shared_from_this<ExtraWindow> {
public:
    ExtraWindow(AppCore& core, WindowOptions options) : core_(core), options_(std::move(options)) {}

    const std::string& label() const override { return options_.label; }
    bool closed() const override { return closed_.load(); }
    void load(std::string url) override;
    void close() override;
    void evaluate(std::string script, std::optional<std::string> world,
                  std::function<void(Result<json>)> done) override;

    /// Builds the GTK window and starts loading (main thread).
    void open();

    // Signal handlers (main thread).
    bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void load_changed(WebKitLoadEvent event);
    void load_failed(const char* uri, const GError* error);
    void destroyed();
    bool delete_requested();

    WebKitWebView* view() const { return view_; }

private:
    AppCore& core_;
    WindowOptions options_;
    WebKitWebContext* context();

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::atomic<bool> closed_{false};
    std::shared_ptr<ExtraWindow> keep_alive_;  // while the GTK window exists
};

}  // namespace tessaloom::platform
