/*
 * Collects search result pages that the user captures by hand and turns them into rank records.
 * The window's script sends the HTML piece by piece as navigations, and the handler checks,
 * decodes and stores each one, then acknowledges it so that the script sends the next. Window and
 * finishing step meet in one state guarded by its mutex: beginning resets it, the handler appends
 * complete pages, and finishing moves them out. Finishing then parses the pages afresh, drops
 * repeated URLs and, unless told to skip it, fetches each result's own page.
 */
#include "rank/manual_capture.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "base/localized.hpp"
#include "base/utf8.hpp"
#include "net/url_encode.hpp"
#include "net/user_agents.hpp"
#include "rank/search_engines.hpp"

namespace tessaloom::rank {
namespace {

// The capture function. It runs in the capture world, so the page sees neither it nor the token.
// Filled in per window by render::fill_capture_script. Each piece leaves only after the native
// side acknowledged the one before (a navigation replaced before it is decided stays in the
// engine's memory); an unacknowledged piece is sent again a few times, then the capture gives up.
constexpr std::string_view kCaptureScript = R"JS((function () {
  var HOST = '%HOST%', TOKEN = '%TOKEN%', CHUNK = %CHUNK%, RESEND = 1500, TRIES = 5;
%PIECES%
  window.__captureManualHtml = function () {
    var root = document.documentElement;
    var parts = pieces(wellFormed(root ? root.outerHTML : ''));
    var doc = Math.random().toString(36).slice(2) + Date.now().toString(36);
    var head = 'http://' + HOST + '/#total=' + parts.length + '&token=' + TOKEN + '&doc=' + doc + '&chunk=';
    var next = 0, tries = 0, timer = 0;
    function go() {
      clearTimeout(timer);
      if (next >= parts.length || tries++ >= TRIES) return;
      location.href = head + next + '&data=' + encodeURIComponent(parts[next]);
      timer = setTimeout(go, RESEND);
    }
    window.__crawlAck = function (d, k) {
      if (d !== doc || k !== next) return;
      next = k + 1;
      tries = 0;
      go();
    };
    go();
  };
})();)JS";

// Google's and Bing's links to the next results page, in the order they are tried.
constexpr std::string_view kNextPageScript = R"JS((function () {
  var selectors = ['#pnnext', 'a[aria-label="下一页"]', 'a[aria-label="Next page"]', 'a[aria-label="Next"]',
                   '#pnnext span', 'a[title="下一页"]', 'a[title="Next page"]', 'li.b_pag a.sb_pagN', 'a.sb_pagN'];
  for (var i = 0; i < selectors.length; i++) {
    var el = document.querySelector(selectors[i]);
    if (el) { el.click(); return; }
  }
})();)JS";

// Where decoded bytes stop being UTF-8, in words for the user's error report.
std::string utf8_error_text(std::string_view bytes) {
    // The decoder answers U+FFFD for bad bytes, but the text may also hold a genuine U+FFFD.
    // Comparing the bytes consumed with its encoding tells them apart. For "ab" followed by a
    // stray FF, the reported position is 2, counted from zero.
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t start = i;
        if (next_code_point(bytes, i) == U'\uFFFD' && bytes.substr(start, i - start) != kReplacement)
            return fmt::format("invalid UTF-8 sequence at byte {}", start);
    }
    return "invalid UTF-8";
}

}  // namespace

ManualCaptureState& manual_capture_state() {
    static ManualCaptureState state;
    return state;
}

// Replacing the token under the lock also shuts out the previous window: its late pieces no longer
// match state.token and are dropped by the handler.
void begin_manual_capture(ManualCaptureState& state, std::string keyword, std::string engine, std::string language,
                          std::string token) {
    std::lock_guard lock(state.mutex);
    state.keyword = std::move(keyword);
    state.engine = std::move(engine);
    state.language = std::move(language);
    state.pages.clear();
    state.result_count = 0;
    state.chunks = render::ChunkStore{};
    state.token = std::move(token);
    state.completed_document.clear();
}

bool on_manual_capture_navigation(ManualCaptureState& state, std::string_view uri, const ManualWindowContext& window) {
    // The one case that lets the window navigate. Each later return is false, so the window stays
    // on the page being captured while pieces travel.
    if (!render::is_capture_address(uri)) return true;
    const auto fragment = render::read_capture_fragment(uri);
    // A sentinel address whose fragment cannot be read is cancelled without an event, since
    // nothing shows yet that it came from this window's script.
    if (!fragment) return false;
    const render::CaptureFragment& f = *fragment;
    // Only this window's own script knows the token: anything else is a page imitating it.
    if (!f.token || net::url_detail::percent_decode(*f.token) != window.token) return false;

    auto emit = [&](std::string_view event, const json& payload) {
        if (window.emit) window.emit(event, payload);
    };
    const std::string& locale = window.locale;
    auto chunk = f.chunk ? render::read_capture_number(*f.chunk) : std::nullopt;
    auto total = f.total ? render::read_capture_number(*f.total) : std::nullopt;
    // The token has matched, so the user is told. No acknowledgement goes out, so the script
    // repeats the piece after 1500 ms; with TRIES at 5, one bad piece can raise this event five
    // times.
    if (!chunk || !total || !f.data) {
        emit("manual_capture_error",
             json{{"message", pick_localized(locale, "捕获分块参数缺失或不完整，请重新点击「捕获当前页」",
                                             "Captured chunk parameters are missing or incomplete, please click "
                                             "\"Capture Current Page\" again")}});
        return false;
    }
    std::string text = net::url_detail::percent_decode(*f.data);
    // Each piece is checked on its own, so a character has to lie whole within one piece.
    if (!is_valid_utf8(text)) {
        std::string message = pick_localized(locale, "捕获分块解码失败", "Failed to decode captured chunk") + "（" +
                              pick_localized(locale, "第", "chunk") + fmt::format(" {} / {}", *chunk, *total) + "），" +
                              pick_localized(locale, "请重新点击「捕获当前页」",
                                             "please click \"Capture Current Page\" again");
        emit("manual_capture_error", json{{"message", std::move(message)}, {"detail", utf8_error_text(text)}});
        return false;
    }

    const std::string document = f.document ? net::url_detail::percent_decode(*f.document) : std::string();
    // Filled under the lock but emitted after it, so neither `ack` nor `emit` runs while the mutex
    // is held.
    std::optional<json> captured;
    {
        std::lock_guard lock(state.mutex);
        // A window that a newer start replaced may still be going away.
        if (state.token != window.token) return false;
        // A resend can cross the acknowledgement of the last piece; without this branch it would
        // open a new store for a page already kept. The empty check matters because a new capture
        // clears completed_document: a piece without an id would otherwise pass for a repeat.
        if (!document.empty() && document == state.completed_document) {
            // A repeat of a piece whose page is already complete: acknowledge, store nothing.
        } else {
            // Another id means that a new capture has begun. The unfinished one is dropped, so
            // pieces of two pages are never joined.
            if (document != state.chunks.document) state.chunks = render::ChunkStore{.document = document};
            if (auto page = render::add_capture_chunk(state.chunks, *chunk, *total, std::move(text))) {
                // Counted before the page is moved away, and added to the running total instead of
                // parsing all earlier pages again.
                state.result_count += parse_serp(state.engine, *page).size();
                state.pages.push_back(std::move(*page));
                state.chunks = render::ChunkStore{};
                state.completed_document = document;
                // Two pages with 10 and 9 results announce page 1 with count 10, then page 2 with
                // count 19, even if they share URLs.
                captured = json{{"page", state.pages.size()}, {"count", state.result_count}};
            }
        }
    }
    // Sent only after the piece is stored, and for repeats too: the script moves on only when it
    // hears this, so a repeat left unanswered could stall the capture.
    if (window.ack) window.ack(document, *chunk);
    if (captured) emit("manual_captured", *captured);
    return false;
}

std::string manual_capture_script(std::string_view token) { return render::fill_capture_script(kCaptureScript, token); }

std::string_view manual_next_page_script() { return kNextPageScript; }

std::size_t count_captured_results(const std::vector<std::string>& pages, std::string_view engine) {
    std::size_t count = 0;
    for (const std::string& page : pages) count += parse_serp(engine, page).size();
    return count;
}

std::vector<SerpResult> parse_captured_pages(const std::vector<std::string>& pages, std::string_view engine) {
    std::vector<SerpResult> out;
    std::unordered_set<std::string> seen;
    // insert reports true only for a URL not seen before, and the set takes its copy before the
    // result is moved out. Pages with A, B and B, C give A, B, C.
    for (const std::string& page : pages)
        for (SerpResult& r : parse_serp(engine, page))
            if (seen.insert(r.url).second) out.push_back(std::move(r));
    return out;
}

Result<std::vector<RankResult>> finish_manual_capture_results(ManualCaptureState& state, bool skip_seo,
                                                              std::string_view locale, const EmitFn& emit) {
    std::string keyword, engine, language;
    std::vector<std::string> pages;
    std::uint64_t pending_total = 0;
    {
        std::lock_guard lock(state.mutex);
        keyword = state.keyword;
        engine = state.engine;
        language = state.language;
        // The pages leave the state here, so after a later failure the user has to capture again.
        // The token stays, so the open window can still deliver new pages.
        pages = std::move(state.pages);
        state.pages.clear();
        state.result_count = 0;
        // A completed capture resets the store, so a total found here belongs to one that stopped
        // partway. It is looked at only when no page is complete; otherwise the finished pages are
        // used and the partial one is not mentioned.
        if (pages.empty()) pending_total = state.chunks.total;
    }
    if (pages.empty()) {
        if (pending_total != 0)
            return fail(pick_localized(locale, "上次「捕获当前页」未完成",
                                       "The last \"Capture Current Page\" did not complete") +
                        "（" + pick_localized(locale, "共", "total") + fmt::format(" {} ", pending_total) +
                        pick_localized(locale, "块 HTML 未全部接收", "HTML chunk(s) not fully received") + "），" +
                        pick_localized(locale, "请重新点击「捕获当前页」再结束",
                                       "please click \"Capture Current Page\" again before finishing"));
        return fail(pick_localized(locale, "尚未捕获任何页面，请先在浏览器窗口中点击「捕获当前页」",
                                   "No page captured yet, please click \"Capture Current Page\" in the browser "
                                   "window first"));
    }

    const auto results = parse_captured_pages(pages, engine);
    // Releases the HTML before the page fetches, which may take long.
    pages.clear();
    if (results.empty())
        return fail(pick_localized(
            locale,
            "已捕获页面但未解析到搜索结果。可能原因：① 浏览器停在验证码/同意页（请先正常登录并加载出结果再捕获）；② "
            "捕获的是搜索首页而非结果页。请重新加载搜索结果页后重试。",
            "Page captured but no search results parsed. Possible reasons: (1) the browser is stuck on a "
            "captcha/consent page (sign in and load results first, then capture); (2) the captured page is the "
            "search home page instead of the results page. Please reload the results page and retry."));
    // This path builds the records from the parsed results alone: no client is made and `emit` is
    // not called.
    if (skip_seo) return serp_results_to_rank_results(results, keyword, engine);

    auto client = build_result_page_client(net::next_user_agent(), language, locale);
    if (!client) return fail(std::move(client.error()));
    return fetch_result_pages(
        results, *client,
        {.keyword = keyword, .engine = engine, .max_in_flight = kResultPagesInFlight, .progress_event = "manual_seo_progress"}, emit);
}

}  // namespace tessaloom::rank
