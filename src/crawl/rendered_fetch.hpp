#pragma once
// One page of a crawl rendered by the browser engine in a hidden window.
#include <chrono>

#include "base/result.hpp"
#include "crawl/crawl_defaults.hpp"
#include "crawl/crawl_state.hpp"
#include "platform/app.hpp"
#include "render/render_pool.hpp"

namespace tessaloom::crawl {

/// Renders the page in a window of `pool` (its scripts build it), captures the HTML through the
/// capture channel and parses it as "text/html" with the given status (or the status of a HEAD
/// probe, 0 when none answers) and the response headers the engine got. A page that its script
/// sent to another address is recorded at that address with the status the engine got there. A page
/// that never settled says so in its record's error text. `timeout` is the overall wait for the
/// capture (45 s; tests shorten it).
FetchResult fetch_page_rendered(render::RenderPool& pool, const RenderRequest& request,
                                std::chrono::milliseconds timeout = kRenderTimeout);

/// What the record of a page says when it was captured at a bound, still changing, in the
/// crawl's language.
std::string unsettled_note(std::string_view locale);

/// The HEAD probe: the page's status with a 5 s limit, 0 when no response is had.
std::uint16_t probe_status(std::string_view url, std::string_view user_agent);

}  // namespace tessaloom::crawl
