#pragma once
// Manual capture: the user opens a results page in a visible window of the program, deals with
// whatever the engine shows (a captcha, a consent page, a sign-in), pages forward, and captures
// the page shown as often as needed. Every completed capture lands in one process-wide state
// that finishing turns into rank results.
//
// The pages travel over the capture channel of the rendering windows (render/capture.hpp): the
// window's script navigates to the sentinel host with the pieces in the fragment, one piece
// after each acknowledgement, with the window's random token so a page cannot feed the channel.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "models/records.hpp"
#include "rank/rank_results.hpp"
#include "render/capture.hpp"

namespace tessaloom::rank {

inline constexpr std::string_view kManualWindowLabel = "manual_capture";

struct ManualCaptureState {
    std::mutex mutex;
    std::string keyword;
    std::string engine = "google";
    std::string language = "zh-CN";
    std::vector<std::string> pages;  // the HTML of each completed capture, in order
    std::size_t result_count = 0;    // results parsed from `pages` together, repeats included
    render::ChunkStore chunks;        // the capture under way; `chunks.total` is its announced count
    std::string token;               // the capture channel token of the current window
    std::string completed_document;  // the last completed capture: late repeats of it are dropped
};

/// The one state of the process.
ManualCaptureState& manual_capture_state();

/// Starts a new manual capture: everything captured before is dropped, a capture under way too.
void begin_manual_capture(ManualCaptureState& state, std::string keyword, std::string engine, std::string language,
                          std::string token);

/// What the capture window's navigation handler knows of its window.
struct ManualWindowContext {
    std::string token;   // of this window's channel
    std::string locale;  // of the start_manual_capture that opened it; chooses the event texts
    EmitFn emit;
    /// Acknowledges piece `chunk` of capture `document` to the window's script.
    std::function<void(const std::string& document, std::uint64_t chunk)> ack;
};

/// The capture window's navigation handler. True lets the window follow the navigation (every
/// address but the sentinel host's). A piece of this window's channel is stored; a completed page
/// is appended to the state and announced with "manual_captured" {page, count}; pieces with
/// missing or undecodable parameters are announced with "manual_capture_error".
bool on_manual_capture_navigation(ManualCaptureState& state, std::string_view uri, const ManualWindowContext& window);

/// The page script that defines window.__captureManualHtml(), which sends the document's HTML
/// through the channel; evaluated in render::kCaptureWorld, where the page cannot see it.
std::string manual_capture_script(std::string_view token);
/// What capture_manual_html evaluates: the capture, or nothing before the function exists.
inline constexpr std::string_view kTriggerCaptureScript =
    "window.__captureManualHtml && window.__captureManualHtml(); null";
/// The page script that clicks the results page's link to the next page, if it has one.
std::string_view manual_next_page_script();

/// Number of results the engine's parser reads from all pages together (no de-duplication).
std::size_t count_captured_results(const std::vector<std::string>& pages, std::string_view engine);

/// The results of all pages in capture order, each URL once at its first position.
std::vector<SerpResult> parse_captured_pages(const std::vector<std::string>& pages, std::string_view engine);

/// Takes the captured pages out of the state and answers their results as RankResult records;
/// unless skip_seo, every result's own page is fetched (eight at a time, "manual_seo_progress"
/// after each). The error texts follow `locale`.
Result<std::vector<RankResult>> finish_manual_capture_results(ManualCaptureState& state, bool skip_seo,
                                                              std::string_view locale, const EmitFn& emit);

}  // namespace tessaloom::rank
