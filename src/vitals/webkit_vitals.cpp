/*
 * Measures pages in one hidden WebKit window. The probe reports by navigating to a capture host
 * with its figures in the address fragment; the navigation callback picks them out and passes them
 * through a ReportSlot to measure(), which waits on a future. The window's callbacks and the
 * engine share that slot.
 */
#include "vitals/webkit_vitals.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/url.hpp"
#include "net/url_encode.hpp"
#include "render/capture.hpp"
#include "vitals/web_vitals.hpp"

namespace tessaloom::vitals {
namespace {

constexpr std::string_view kPerfWorld = "quorvane-perf";

class WebKitEngine final : public VitalsEngine {
public:
    WebKitEngine(platform::WindowPtr window, std::shared_ptr<ReportSlot> slot)
        : window_(std::move(window)), slot_(std::move(slot)) {}
    ~WebKitEngine() override { window_->close(); }

    bool measures_vitals() const override { return false; }

    PageReport measure(const std::string& url, std::chrono::milliseconds timeout) override {
        // The slot must be armed before the load, since deliver() discards a report while no
        // promise is waiting.
        auto report = slot_->arm();
        window_->load(url);
        if (report.wait_for(timeout) != std::future_status::ready)
            return std::unexpected(PageFailure{PageFailure::timed_out, {}});
        try {
            // Throws when the promise was destroyed without a value, as drop() does when the
            // window closes; the wait above ends at once then.
            return report.get();
        } catch (const std::future_error&) {
            return std::unexpected(PageFailure{PageFailure::browser_gone, "the window was closed"});
        }
    }

private:
    platform::WindowPtr window_;
    std::shared_ptr<ReportSlot> slot_;
};

}  // namespace

// Replacing an unfulfilled promise breaks it, so a future from an earlier arm() gets an error, not
// this page's report.
std::future<std::string> ReportSlot::arm() {
    std::lock_guard lock(mutex_);
    sender_.emplace();
    return sender_->get_future();
}

// The first report uses up the promise; later ones are ignored until the next arm(), as a second
// set_value() would throw.
void ReportSlot::deliver(std::string report) {
    std::lock_guard lock(mutex_);
    if (!sender_) return;
    sender_->set_value(std::move(report));
    sender_.reset();
}

void ReportSlot::drop() {
    std::lock_guard lock(mutex_);
    sender_.reset();
}

bool cwv_capture_navigation(std::string_view uri, std::string_view token, ReportSlot& slot) {
    auto url = net::Url::parse(uri);
    if (!url || url->host() != kPerfCaptureHost) return true;
    std::string_view fragment = url->hash();
    if (fragment.empty()) return false;
    fragment.remove_prefix(1);

    bool from_probe = false;
    std::optional<std::string> data;
    while (!fragment.empty()) {
        std::string_view piece = fragment.substr(0, fragment.find('&'));
        // The last piece has no '&' after it, hence the min: "a=1&b=2" loses 4 characters, then 3
        // and not 4.
        fragment.remove_prefix(std::min(fragment.size(), piece.size() + 1));
        auto eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        if (key == "token") {
            from_probe = value == token;
        } else if (key == "data" && !data) {
            // Decoded only after the split, so an '&' within the report, sent as %26, does not cut
            // it short.
            std::string text = net::url_detail::percent_decode(value);
            if (is_valid_utf8(text)) data = std::move(text);
        }
    }
    // Decided after the loop because the token follows the data in the fragment.
    if (from_probe && data) slot.deliver(std::move(*data));
    return false;
}

std::string webkit_report_function(std::string_view token) {
    return replace_all(replace_all("function (text) { location.href = 'http://%HOST%/#data=' + encodeURIComponent(text) "
                                   "+ '&token=%TOKEN%'; }",
                                   "%HOST%", kPerfCaptureHost),
                       "%TOKEN%", token);
}

// One token is made per window and given to both the probe and the callback, which must agree on
// it. The probe does nothing on the initial about:blank.
Result<std::unique_ptr<VitalsEngine>> open_webkit_engine(const platform::AppHandle& app, std::string label,
                                                         std::string title) {
    std::string token = render::new_capture_token();
    auto slot = std::make_shared<ReportSlot>();
    platform::WindowOptions options;
    options.label = std::move(label);
    options.title = std::move(title);
    options.url = "about:blank";
    options.visible = false;
    options.init_script = cwv_probe_script(webkit_report_function(token));
    options.init_script_world = std::string(kPerfWorld);
    options.page_script = page_activity_script();
    options.on_navigation = [token, slot](const std::string& uri) { return cwv_capture_navigation(uri, token, *slot); };
    options.on_closed = [slot] { slot->drop(); };
    auto window = app.create_window(std::move(options));
    if (!window) return fail(window.error());
    return std::unique_ptr<VitalsEngine>(std::make_unique<WebKitEngine>(std::move(*window), std::move(slot)));
}

}  // namespace tessaloom::vitals
