/*
 * Turns page addresses into performance records. An address is checked, an engine is opened, and
 * the engine loads the page with the probe script and hands back JSON text, which is parsed, made
 * into a record and given to the caller's store function if there is one. The single and the batch
 * measurement share these steps and differ in what a failure does: the first returns it, the
 * second logs it and goes on to the next page.
 */
#include "vitals/web_vitals.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/clock.hpp"
#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "database/linkdb_queries.hpp"
#include "net/url.hpp"
#include "render/capture.hpp"
#include "vitals/chromium_vitals.hpp"
#include "vitals/webkit_vitals.hpp"

namespace tessaloom::vitals {
namespace {

constexpr std::string_view kLog = "tessaloom::commands::performance";
constexpr auto kMeasureSeconds = std::chrono::duration_cast<std::chrono::seconds>(kMeasureTimeout).count();

// %REPORT% is the engine's way back. The report leaves once the figures are final: the load
// event has ended, none of the page's own work is pending (requests and short timers as
// page_activity_script reports them, images and scripts it added after the load), and neither a
// new paint candidate, a layout shift nor a finished resource has come for SETTLE. A page that
// never gets there reports at BOUND after its document started, marked "cut". A page that
// navigates gets a fresh probe. Subframes are not measured: their figures are not the page's.
constexpr std::string_view kProbeScript = R"JS((function () {
  if (window !== window.top || location.protocol === 'about:' || window.__cwv) return;
  var report = %REPORT%;
  var SETTLE = 1000, BOUND = 30000, STEP = 200;
  var m = window.__cwv = { lcp: null, cls: null };
  var lastActivity = 0, busy = false, pending = 0, sent = false;
  function activity() { lastActivity = performance.now(); }
  function observe(type, take, options) {
    if ((PerformanceObserver.supportedEntryTypes || []).indexOf(type) < 0) return false;
    try {
      var o = new PerformanceObserver(function (list) { list.getEntries().forEach(take); activity(); });
      options.type = type;
      options.buffered = true;
      o.observe(options);
      return true;
    } catch (e) { return false; }
  }
  // LCP: the last candidate reported wins.
  observe('largest-contentful-paint', function (e) { m.lcp = e.startTime; }, {});
  // CLS: the largest burst of shifts not caused by input; a burst ends at a gap of 1 s or after 5 s.
  var burst = 0, first = 0, last = 0;
  if (observe('layout-shift', function (e) {
    if (e.hadRecentInput) return;
    if (burst > 0 && e.startTime - last < 1000 && e.startTime - first < 5000) burst += e.value;
    else { burst = e.value; first = e.startTime; }
    last = e.startTime;
    if (burst > m.cls) m.cls = burst;
  }, {})) m.cls = 0;
  // INP: the longest interaction, one outlier per 50 interactions left out; none without input.
  var longest = {};
  function interaction(e) {
    if (e.interactionId) longest[e.interactionId] = Math.max(longest[e.interactionId] || 0, e.duration);
  }
  observe('event', interaction, { durationThreshold: 16 });
  observe('first-input', interaction, {});
  observe('resource', function () {}, {});
  function inp() {
    var d = Object.keys(longest).map(function (k) { return longest[k]; }).sort(function (a, b) { return b - a; });
    return d.length ? d[Math.min(d.length - 1, Math.floor(d.length / 50))] : null;
  }
  function number(v) { return typeof v === 'number' && isFinite(v) ? v : null; }
  document.addEventListener('%BUSY%', function () { busy = true; activity(); });
  document.addEventListener('%IDLE%', function () { busy = false; activity(); });
  // An image or script the page adds loads outside the load event: it is pending until it has.
  function watch(n) {
    if (!(n.nodeName === 'IMG' && !n.complete) && !(n.nodeName === 'SCRIPT' && n.src)) return;
    pending++;
    var done = function () { n.removeEventListener('load', done); n.removeEventListener('error', done); pending--; activity(); };
    n.addEventListener('load', done);
    n.addEventListener('error', done);
  }
  new MutationObserver(function (records) {
    if (document.readyState !== 'complete') return;
    records.forEach(function (r) { for (var i = 0; i < r.addedNodes.length; i++) watch(r.addedNodes[i]); });
  }).observe(document, { childList: true, subtree: true });
  function send(cut) {
    if (sent) return;
    sent = true;
    try {
      var nav = performance.getEntriesByType('navigation')[0];
      var paint = performance.getEntriesByName('first-contentful-paint')[0];
      report(JSON.stringify({
        ttfb: nav ? number(Math.max(0, nav.responseStart - nav.requestStart)) : null,
        fcp: paint ? number(paint.startTime) : null,
        lcp: number(m.lcp),
        cls: number(m.cls),
        inp: number(inp()),
        load: nav && nav.loadEventEnd > 0 ? number(nav.loadEventEnd - nav.startTime) : null,
        cut: cut
      }));
    } catch (e) {}
  }
  function check() {
    var now = performance.now();
    if (now >= BOUND) { send(true); return; }
    var nav = performance.getEntriesByType('navigation')[0];
    var loaded = nav ? nav.loadEventEnd > 0 : document.readyState === 'complete';
    if (loaded && !busy && pending === 0 && now - Math.max(lastActivity, nav ? nav.loadEventEnd : 0) >= SETTLE) {
      send(false);
      return;
    }
    setTimeout(check, STEP);
  }
  setTimeout(check, STEP);
})();)JS";

// A missing key, a null from the probe and a value of another type all end as NaN, so a measured
// 0, which is a real result for layout shift, stays distinct from no measurement.
double figure(const json& report, const char* key) {
    if (!report.is_object()) return std::nan("");
    auto it = report.find(key);
    return it != report.end() && it->is_number() ? it->get<double>() : std::nan("");
}

// Binds the caller's language once, so that each message is written as a pair, Chinese first and
// English second.
struct Texts {
    std::string locale;
    std::string operator()(std::string_view zh, std::string_view en) const { return pick_localized(locale, zh, en); }
};

// Only web pages are measured: a file or another program's scheme is not opened at all.
Result<net::Url> web_page(const std::string& url, const Texts& text) {
    auto page = net::Url::parse_or_error(url);
    if (!page) return fail(text("URL 解析失败: ", "Failed to parse URL: ") + page.error());
    if (page->scheme() != "http" && page->scheme() != "https")
        return fail(text("只能测量 http 或 https 网址: ", "Only http and https pages can be measured: ") + url);
    return page;
}

// Chromium when the machine has one that starts; a hidden WebKit window otherwise.
Result<std::unique_ptr<VitalsEngine>> open_engine(const platform::AppHandle& app, std::string label, std::string title,
                                                  const Texts& text) {
    // A Chromium that is found but does not start is only logged, and control falls through to
    // WebKit; the caller sees an error only when the WebKit window fails too. The label and title
    // matter only for that window.
    if (auto executable = chromium_executable()) {
        auto chromium = open_chromium_engine(*executable);
        if (chromium) return chromium;
        log::warn(kLog, "Chromium 无法使用，改用 WebKit 测量（LCP、CLS、INP 无法测量）: {}", chromium.error());
    }
    auto webkit = open_webkit_engine(app, std::move(label), std::move(title));
    if (!webkit) return fail(text("WebView 创建失败: ", "Failed to create the measurement window: ") + webkit.error());
    return webkit;
}

database::PagePerf record(const json& report, const std::string& url, bool vitals_measured) {
    auto perf = perf_from_report(report, url, now_unix());
    if (!vitals_measured) {
        // Whatever such an engine reports for these, it has no entries to measure them from.
        perf.lcp = perf.cls = perf.inp = std::nan("");
        // perf_from_report() rated the LCP before it was cleared, so the rating is made again; NaN
        // gives "unknown".
        perf.score = cwv_rating(perf.lcp);
    }
    return perf;
}

}  // namespace

// Fills the placeholders of the script above. The report function goes in as JavaScript source,
// not as a quoted string, and it goes in first, so a %BUSY% or %IDLE% inside it would be replaced
// as well. In the finished script the check runs in steps of 200 ms, so a page quiet for 1000 ms
// may report up to a step later, or more when its timers are held up. With 120 interactions,
// floor(120 / 50) = 2 picks the third longest as INP.
std::string cwv_probe_script(std::string_view report_function) {
    std::string out = replace_all(kProbeScript, "%REPORT%", report_function);
    out = replace_all(out, "%BUSY%", render::kPageBusyEvent);
    return replace_all(out, "%IDLE%", render::kPageIdleEvent);
}

std::string page_activity_script() { return render::page_activity_script(5000, 20000); }

// The test is written as a negation because every ordered comparison with NaN is false: `lcp <= 0`
// would let NaN run on to "poor". Both limits belong to the better rating: 2500 is "good", 2501
// and 4000 are "ni", 4001 is "poor".
std::string cwv_rating(double lcp) {
    if (!(lcp > 0)) return "unknown";
    if (lcp <= 2500) return "good";
    if (lcp <= 4000) return "ni";
    return "poor";
}

// Accepts any JSON value: one that is not an object leaves the figures NaN and the rating
// "unknown" instead of failing. A "cut" that is not a boolean counts as false.
database::PagePerf perf_from_report(const json& report, std::string url, std::int64_t checked_at) {
    database::PagePerf perf;
    perf.url = std::move(url);
    perf.ttfb = figure(report, "ttfb");
    perf.fcp = figure(report, "fcp");
    perf.lcp = figure(report, "lcp");
    perf.cls = figure(report, "cls");
    perf.inp = figure(report, "inp");
    perf.load = figure(report, "load");
    if (report.is_object()) {
        auto cut = report.find("cut");
        perf.cut_short = cut != report.end() && cut->is_boolean() && cut->get<bool>();
    }
    perf.score = cwv_rating(perf.lcp);
    perf.checked_at = checked_at;
    return perf;
}

// Without a task or a database the result is an empty function, which the measurements test for
// before calling. Otherwise the returned function shares ownership of the database, so it may
// outlive the caller's own pointer.
StoreRecord store_in_task(std::shared_ptr<database::DbState> db, std::optional<std::int64_t> task_id,
                          std::optional<std::string> locale) {
    if (!task_id || !db) return {};
    return [db = std::move(db), task = *task_id, locale = std::move(locale)](const database::PagePerf& perf) -> Result<void> {
        // Asked before a connection is taken, so a refusal reaches the caller as an error, whereas
        // a missing connection below counts as success and the measurement stands without being
        // stored.
        if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
        auto conn = db->conn();
        if (!conn) return ok();
        if (auto stored = database::upsert_page_perf(*conn, task, perf.url, perf); !stored)
            return fail(db->failure_text(stored.error(), locale));
        return ok();
    };
}

// Runs one page from address to record and returns the first failure met. The address is checked
// before an engine is opened, so a bad one costs no browser start.
Result<database::PagePerf> measure_page(const platform::AppHandle& app, const std::string& url,
                                        const MeasureOptions& options) {
    const Texts text{options.locale};
    std::string label = fmt::format("perf-{}", render::next_window_number());
    auto page = web_page(url, text);
    if (!page) return fail(page.error());

    auto engine = open_engine(app, label, "Performance", text);
    if (!engine) return fail(engine.error());
    // Read now because the engine no longer exists when the record is made.
    const bool vitals = (*engine)->measures_vitals();
    // The engine loads the parsed form of the address, while the record and the messages keep the
    // caller's spelling, so a record can be matched to the address that was asked for.
    auto report = (*engine)->measure(page->href(), options.timeout);
    // The arrow reaches through the Result to the unique_ptr, so this destroys the engine; it is
    // not a method of the engine.
    engine->reset();  // the window or browser is gone before the answer

    // Each kind of failure returns from the switch, so the code after it runs only with a report
    // in hand.
    if (!report) {
        switch (report.error().kind) {
            case PageFailure::timed_out:
                return fail(text(fmt::format("性能测量超时（{} 在 {}s 内未返回指标）", url, kMeasureSeconds),
                                 fmt::format("Performance measurement timed out ({} reported no figures within {} s)",
                                             url, kMeasureSeconds)));
            case PageFailure::unreachable:
                return fail(text(fmt::format("页面无法打开（{}）: {}", url, report.error().detail),
                                 fmt::format("The page could not be opened ({}): {}", url, report.error().detail)));
            case PageFailure::browser_gone:
                // The engine's reason goes to the log only; the caller gets a general text.
                log::warn(kLog, "性能测量中断 {}: {}", url, report.error().detail);
                return fail(text("性能测量被取消（通道接收失败）", "Performance measurement was cancelled (the browser went away)"));
        }
    }
    auto parsed = parse_json(*report);
    if (!parsed) return fail(parsed.error());
    auto perf = record(*parsed, url, vitals);
    // A failed store fails the whole call here, even though the figures were measured; the batch
    // below keeps the record in that case.
    if (options.store) {
        if (auto stored = options.store(perf); !stored)
            return fail(text("写入性能数据失败: ", "Failed to store the performance data: ") + stored.error());
    }
    return perf;
}

// The result can be shorter than `urls`, so its positions do not line up with them: for an http,
// an ftp and an https address, two records at most come back, the https one possibly at index 1.
// Match them by the record's url. An address listed twice is measured twice.
Result<std::vector<database::PagePerf>> measure_pages(const platform::AppHandle& app, const std::vector<std::string>& urls,
                                                      const MeasureOptions& options) {
    const Texts text{options.locale};
    std::string label = fmt::format("perf-batch-{}", render::next_window_number());
    std::vector<database::PagePerf> records;
    // Returns before any browser is started.
    if (urls.empty()) return records;
    auto engine = open_engine(app, label, "PerformanceBatch", text);
    if (!engine) return fail(engine.error());
    const bool vitals = (*engine)->measures_vitals();

    for (const auto& url : urls) {
        auto page = web_page(url, text);
        if (!page) {
            log::warn(kLog, "批量性能测量跳过 {}: {}", url, page.error());
            continue;
        }
        auto report = (*engine)->measure(page->href(), options.timeout);
        if (!report) {
            // None of these failures ends the batch. Even after browser_gone the next page is
            // tried with the same engine object.
            switch (report.error().kind) {
                case PageFailure::timed_out: log::warn(kLog, "批量性能测量超时: {}", url); break;
                case PageFailure::browser_gone: log::warn(kLog, "批量性能测量取消: {} ({})", url, report.error().detail); break;
                case PageFailure::unreachable: log::warn(kLog, "批量性能测量失败 {}: {}", url, report.error().detail); break;
            }
            continue;
        }
        auto parsed = parse_json(*report);
        if (!parsed) {
            log::warn(kLog, "批量性能测量解析失败 {}: {}", url, parsed.error());
            continue;
        }
        auto perf = record(*parsed, url, vitals);
        if (options.store) {
            // Stores before the record is moved into the list below; after that move its contents
            // could no longer be relied on.
            if (auto stored = options.store(perf); !stored)
                log::warn(kLog, "批量性能测量写入失败 {}: {}", url, stored.error());
        }
        records.push_back(std::move(perf));
    }
    return records;
}

}  // namespace tessaloom::vitals
