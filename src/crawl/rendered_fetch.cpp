/*
 * Turns one address into a page record by way of the render pool. fetch_page_rendered settles a
 * status first, from the request or a HEAD probe, then renders the normalised address, works out
 * where the page ended, and hands the captured HTML to parse_page. An unreadable address or a
 * failed render comes back as a FetchError; a page captured while still changing is a success
 * whose record carries a note.
 */
#include "crawl/rendered_fetch.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "crawl/failure_reason.hpp"
#include "net/url.hpp"

namespace tessaloom::crawl {

using namespace std::chrono_literals;

namespace {

// `broken` has no fetch failure of its own and falls through to `other`. Without a default label
// the compiler can warn when a new kind is not handled here.
FetchFailure render_failure(render::RenderFailureKind kind) {
    switch (kind) {
    case render::RenderFailureKind::window: return FetchFailure::render_window;
    case render::RenderFailureKind::load: return FetchFailure::render_load;
    case render::RenderFailureKind::timeout: return FetchFailure::render_timeout;
    case render::RenderFailureKind::broken: break;
    }
    return FetchFailure::other;
}

}  // namespace

std::uint16_t probe_status(std::string_view url, std::string_view user_agent) {
    auto client = net::Client::build({.user_agent = std::string(user_agent), .timeout = 5s});
    // The fallback client has default settings, but the request below sets the user agent and the
    // 5 s limit itself, so the probe still goes out with both.
    if (!client) client = net::Client::build();
    if (!client) return 0;
    auto response = client->send({.method = net::Method::head,
                                  .url = std::string(url),
                                  .user_agent = std::string(user_agent),
                                  .timeout = 5s});
    return response ? static_cast<std::uint16_t>(response->status) : 0;
}

std::string unsettled_note(std::string_view locale) {
    return english_locale(locale) ? "The page was still changing when its wait ran out; it is recorded as it stood then"
                                  : "页面在等待时限内仍在变化，按当时的内容记录";
}

FetchResult fetch_page_rendered(render::RenderPool& pool, const RenderRequest& request, std::chrono::milliseconds timeout) {
    print_stdout_line(fmt::format("DEBUG: [JS] Crawling page: {}", request.url));
    // The probe costs a request of its own, so it is made only when the request brings no status.
    std::uint16_t status = request.status ? *request.status : probe_status(request.url, request.user_agent);
    auto page = net::Url::parse_or_error(request.url);
    if (!page) return std::unexpected(FetchError{.text = "URL 解析失败: " + page.error()});
    auto rendered = pool.render(page->href(), timeout);
    if (!rendered) {
        auto& why = rendered.error();
        return std::unexpected(FetchError{.kind = render_failure(why.kind),
                                          .text = std::move(why.text),
                                          .detail = std::move(why.detail)});
    }
    // A page whose script sent the window elsewhere is recorded where it ended, with the status
    // that document came with. The audit reads the headers the captured document came with.
    // The engine's spelling of an address is read as ours is, so only a real move counts.
    std::string final_url = request.url;
    // Both sides are compared in parsed form. If the engine's address cannot be parsed, the page
    // stays recorded under the requested one.
    auto ended = net::Url::parse(rendered->url);
    if (ended && ended->href() != page->href()) {
        final_url = ended->href();
        // A zero status from the engine leaves the earlier one in place, even though the page
        // moved.
        if (rendered->status) status = static_cast<std::uint16_t>(rendered->status);
    }
    static const std::vector<std::string> kNoKeywords;
    // Moving the HTML selects the overload that keeps the text, which spares a copy of the page;
    // `rendered->html` must not be read after this.
    auto parsed = parse_page(std::move(rendered->html), request.url, final_url, status, "text/html", rendered->headers,
                             request.site_root, request.site_twin, request.keywords ? *request.keywords : kNoKeywords);
    // Set after parsing, because the record does not exist before; the page still counts as
    // fetched.
    if (!rendered->settled) parsed.record.error = unsettled_note(request.locale);
    return parsed;
}

}  // namespace tessaloom::crawl
