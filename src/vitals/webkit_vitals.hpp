#pragma once
// The measurement without Chromium: pages load in a hidden WebKit window whose probe reports by
// navigating to a sentinel host; the window's navigation handler stops that navigation and hands
// the report to the waiting measurement.
//
//   http://<kPerfCaptureHost>/#data=<encodeURIComponent(report JSON)>&token=<window token>
//
// The host is distinct from the crawl's capture host. The token is random per window and the
// probe runs in an isolated script world, so a measured page can neither see it nor report
// figures of its own making. WebKitGTK has no entries for LCP, CLS or INP: only TTFB, FCP and the
// load time come from here.
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "vitals/vitals_engine.hpp"

namespace tessaloom::vitals {

inline constexpr std::string_view kPerfCaptureHost = "perf-capture.invalid";

/// Where a measurement waits for its report: holds at most one one-shot sender.
class ReportSlot {
public:
    /// Puts a new sender in, replacing (and so breaking) any sender still there.
    std::future<std::string> arm();
    /// Sends `report` through the sender and takes it out; nothing when there is none.
    void deliver(std::string report);
    /// Drops the sender: a waiting measurement sees the channel closed.
    void drop();

private:
    std::mutex mutex_;
    std::optional<std::promise<std::string>> sender_;
};

/// The navigation handler of a measurement window: true lets every navigation but the sentinel
/// host's through; a sentinel navigation is stopped, and its `data` piece, when the fragment
/// carries the window's token and the data decodes to UTF-8, goes to the slot.
bool cwv_capture_navigation(std::string_view uri, std::string_view token, ReportSlot& slot);

/// The probe's way back from a window with `token`: a JS function of the report text.
std::string webkit_report_function(std::string_view token);

/// A hidden window `label` (closed with the engine) that measures the pages it is sent to.
Result<std::unique_ptr<VitalsEngine>> open_webkit_engine(const platform::AppHandle& app, std::string label,
                                                         std::string title);

}  // namespace tessaloom::vitals
