#pragma once
// Core Web Vitals measured inside the program: a page loads in a hidden window, a probe injected
// at the start of every document watches its performance entries for 2.5 s and reports them by
// navigating to a sentinel host; the window's navigation handler stops that navigation and hands
// the report to the waiting measurement.
//
//   http://<kPerfCaptureHost>/#data=<encodeURIComponent(report JSON)>&token=<window token>
//
// The host is distinct from the crawl's capture host. The token is random per window and the
// probe runs in an isolated script world, so a measured page can neither see it nor report
// figures of its own making.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "database/db_state.hpp"
#include "database/records.hpp"
#include "platform/app.hpp"

namespace tessaloom::gsc {

inline constexpr std::string_view kPerfCaptureHost = "perf-capture.invalid";
inline constexpr std::string_view kPerfWorld = "quorvane-perf";
inline constexpr std::chrono::milliseconds kMeasureTimeout{20000};

/// The probe of every document of a measurement window (document start, kPerfWorld).
std::string cwv_probe_script(std::string_view token);

/// "unknown" (lcp not above 0, NaN included), "good" up to 2500 ms, "ni" up to 4000 ms, "poor".
std::string cwv_rating(double lcp);

/// The record of one report: each figure taken when the report is an object holding a number
/// under its key, else 0; the rating by LCP.
database::PagePerf perf_from_report(const json& report, std::string url, std::int64_t checked_at);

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

/// What the measurements do with a record once it is made (store it); a failure is reported as
/// each measurement says.
using StoreRecord = std::function<Result<void>(const database::PagePerf&)>;

/// Stores records in `page_perf` under `task_id`; nothing without a task, and nothing (without
/// an error) while the database cannot be opened.
StoreRecord store_in_task(std::shared_ptr<database::DbState> db, std::optional<std::int64_t> task_id);

/// Measures one page in a window "perf-<n>" of its own, closed on every outcome. Chinese
/// messages only.
Result<database::PagePerf> measure_page(const platform::AppHandle& app, const std::string& url,
                                        const StoreRecord& store = {},
                                        std::chrono::milliseconds timeout = kMeasureTimeout);

/// Measures the pages one after another in one window "perf-batch-<n>". A page without a usable
/// report is left out (with a warning); a failed store only warns. Fails only when the window
/// cannot be made or cannot be sent to a page.
Result<std::vector<database::PagePerf>> measure_pages(const platform::AppHandle& app,
                                                      const std::vector<std::string>& urls,
                                                      const StoreRecord& store = {},
                                                      std::chrono::milliseconds timeout = kMeasureTimeout);

}  // namespace tessaloom::gsc
