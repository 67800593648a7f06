#pragma once
// A results page rendered by the browser engine in a hidden window, as a browser shows it after
// the page's own scripts ran.
#include <chrono>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/app.hpp"

namespace tessaloom::rank {

inline constexpr std::chrono::milliseconds kSerpRenderTimeout{45000};

/// Opens `url` in a hidden window labelled "js-crawl-<n>" with the engine's own user agent and
/// answers the page's HTML once its capture script has sent it. The window is closed on every
/// outcome. `timeout` is the wait for the HTML (45 s; tests shorten it). Errors are in the
/// language `locale` picks.
Result<std::string> render_serp_page(const platform::AppHandle& app, const std::string& url, std::string_view locale,
                                     std::chrono::milliseconds timeout = kSerpRenderTimeout);

}  // namespace tessaloom::rank
