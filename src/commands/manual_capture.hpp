#pragma once
// The manual capture window: open a results page for the user, capture the page shown, page
// forward, close, inspect, and finish into rank results.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "models/records.hpp"
#include "platform/app.hpp"

namespace tessaloom::commands {

/// Starts a new manual capture and opens the engine's results page for the keyword in a visible
/// window (replacing an open one). Region, language and locale default to "CN", "zh-CN", "en-US".
Result<void> start_manual_capture(platform::AppHandle app, std::string keyword, std::string engine,
                                  std::optional<std::string> region, std::optional<std::string> language,
                                  std::optional<std::string> locale);

/// Asks the window to send the page it shows; the page arrives later ("manual_captured").
Result<void> capture_manual_html(platform::AppHandle app, std::optional<std::string> locale);

/// Clicks the results page's link to the next page, if it has one.
Result<void> manual_next_page(platform::AppHandle app, std::optional<std::string> locale);

/// Closes the window; the pages captured so far stay.
Result<void> close_manual_capture(platform::AppHandle app, std::optional<std::string> locale);

/// {keyword, engine, pages_count, active}.
Result<json> manual_capture_state(platform::AppHandle app);

/// The captured pages as ranked results (see rank::finish_manual_capture_results); the window
/// closes when results are answered and stays open after an error, so the user can capture again.
Result<std::vector<RankResult>> finish_manual_capture(platform::AppHandle app, bool skip_seo,
                                                      std::optional<std::string> locale);

}  // namespace tessaloom::commands
