/*
 * Measures page speed by loading pages in a hidden window with a script that reports its figures
 * by navigating to a capture host. cwv_capture_navigation catches that navigation, checks the
 * token and delivers the JSON to a ReportSlot, whose future the measuring function is waiting on.
 * The JSON then becomes a PagePerf record and goes to the optional store. The slot must be armed
 * before each page starts loading, because a report that finds it unarmed is discarded.
 * measure_page uses one window for one page; measure_pages steers a single window through a list.
 */
#include "gsc/web_vitals.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/json_parse.hpp"
#include "base/text.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "crawl/capture.hpp"
#include "database/linkdb_queries.hpp"
#include "net/url.hpp"
#include "net/url_encode.hpp"

namespace tessaloom::gsc {
namespace {

constexpr std::string_view kLog = "tessaloom::commands::performance";

// %HOST% and %TOKEN% are filled in per window. The report leaves 2.5 s after the document
// started, whatever the page is doing then; a page that navigates gets a fresh probe.
constexpr std::string_view kProbeScript = R"JS((function () {
  if (location.protocol === 'about:' || window.__cwv) return;
  var HOST = '%HOST%', TOKEN = '%TOKEN%';
  var m = window.__cwv = { lcp: 0, cls: 0, inp: 0 };
  function observe(type, take, options) {
    try {
      var o = new PerformanceObserver(function (list) { list.getEntries().forEach(take); });
      options.type = type;
      options.buffered = true;
      o.observe(options);
    } catch (e) {}
  }
  observe('largest-contentful-paint', function (e) { m.lcp = e.startTime; }, {});
  observe('layout-shift', function (e) { m.cls += e.value; }, {});
  observe('event', function (e) { if (e.duration > m.inp) m.inp = e.duration; }, { durationThreshold: 16 });
  setTimeout(function () {
    try {
      var nav = performance.getEntriesByType('navigation')[0];
      var paint = performance.getEntriesByType('paint').filter(function (p) {
        return p.name === 'first-contentful-paint';
      })[0];
      function figure(v) { return typeof v === 'number' && v === v ? v : 0; }
      var report = {
        ttfb: nav ? nav.responseStart - nav.requestStart : 0,
        fcp: paint ? paint.startTime : 0,
        lcp: figure(m.lcp),
        cls: figure(m.cls),
        inp: figure(m.inp),
        load: nav ? nav.loadEventEnd - nav.startTime : 0
      };
      location.href = 'http://' + HOST + '/#data=' + encodeURIComponent(JSON.stringify(report)) + '&token=' + TOKEN;
    } catch (e) {}
  }, 2500);
})();)JS";

// Reads a missing key, a value that is not a number or a report that is not an object as 0. The
// script's JSON can hold null, which is how JSON.stringify writes NaN.
double figure(const json& report, const char* key) {
    if (!report.is_object()) return 0;
    auto it = report.find(key);
    return it != report.end() && it->is_number() ? it->get<double>() : 0;
}

// Closes the window however the measurement ends.
struct WindowCloser {
    platform::WindowPtr window;
    ~WindowCloser() {
        if (window) window->close();
    }
};

// Ties one window to its waiting function: the token in the script is the one the navigation
// handler expects, and the slot carries the report across.
struct Probe {
    std::string token = crawl::new_capture_token();
    std::shared_ptr<ReportSlot> slot = std::make_shared<ReportSlot>();

    platform::WindowOptions window(std::string label, std::string title, std::string url) const {
        platform::WindowOptions options;
        options.label = std::move(label);
        options.title = std::move(title);
        options.url = std::move(url);
        options.visible = false;
        options.init_script = cwv_probe_script(token);
        options.init_script_world = std::string(kPerfWorld);
        // Both callbacks hold their own share of the slot, and this one its own copy of the token,
        // so they stay usable even if the window calls them after the Probe is gone.
        options.on_navigation = [token = token, slot = slot](const std::string& uri) {
            return cwv_capture_navigation(uri, token, *slot);
        };
        // Wakes a waiting function at once when the window closes early. After a delivered report
        // the slot is already empty and this does nothing.
        options.on_closed = [slot = slot] { slot->drop(); };
        return options;
    }
};

enum class Wait { report, timed_out, closed };

// `report` is written only for Wait::report. A dropped slot destroys its promise, which makes the
// future ready with a broken-promise error; get() throws it, and that is how closing is told apart
// from a timeout.
Wait wait_for_report(std::future<std::string>& future, std::chrono::milliseconds timeout, std::string& report) {
    if (future.wait_for(timeout) != std::future_status::ready) return Wait::timed_out;
    try {
        report = future.get();
        return Wait::report;
    } catch (const std::future_error&) {
        return Wait::closed;
    }
}

}  // namespace

// The token is pasted unescaped into a quoted script string and from there into the address, so it
// must hold no quotes, backslashes or characters special to a URL fragment.
std::string cwv_probe_script(std::string_view token) {
    return replace_all(replace_all(kProbeScript, "%HOST%", kPerfCaptureHost), "%TOKEN%", token);
}

// Both limits belong to the better grade: 2500 is "good", 2501 and 4000 are "ni", 4001 is "poor".
// The negated test also sends NaN to "unknown", along with 0, which stands for no figure.
std::string cwv_rating(double lcp) {
    if (!(lcp > 0)) return "unknown";
    if (lcp <= 2500) return "good";
    if (lcp <= 4000) return "ni";
    return "poor";
}

database::PagePerf perf_from_report(const json& report, std::string url, std::int64_t checked_at) {
    database::PagePerf perf;
    perf.url = std::move(url);
    perf.ttfb = figure(report, "ttfb");
    perf.fcp = figure(report, "fcp");
    perf.lcp = figure(report, "lcp");
    perf.cls = figure(report, "cls");
    perf.inp = figure(report, "inp");
    perf.load = figure(report, "load");
    perf.score = cwv_rating(perf.lcp);
    perf.checked_at = checked_at;
    return perf;
}

// Starts a new wait. A promise left from an earlier one is destroyed by emplace, which ends that
// earlier future with a broken-promise error.
std::future<std::string> ReportSlot::arm() {
    std::lock_guard lock(mutex_);
    sender_.emplace();
    return sender_->get_future();
}

// Takes one report per arm(): the promise is cleared after use, because a second set_value on it
// would throw. A repeated or unexpected report is ignored.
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

// Returns true for an address on another host or one that cannot be parsed, and false for the
// capture host, whether or not its report is accepted.
bool cwv_capture_navigation(std::string_view uri, std::string_view token, ReportSlot& slot) {
    auto url = net::Url::parse(uri);
    if (!url || url->host() != kPerfCaptureHost) return true;
    std::string_view fragment = url->hash();
    if (fragment.empty()) return false;
    fragment.remove_prefix(1);

    bool from_probe = false;
    std::optional<std::string> data;
    // Walks the pieces between '&' signs. For "data=%7B%7D&token=abc" the first piece has 11
    // characters and 12 are removed, taking the '&' along; the last piece has none after it, so
    // the removal is capped at what is left.
    while (!fragment.empty()) {
        std::string_view piece = fragment.substr(0, fragment.find('&'));
        fragment.remove_prefix(std::min(fragment.size(), piece.size() + 1));
        auto eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        if (key == "token") {
            from_probe = value == token;
        } else if (key == "data" && !data) {
            // Decoded only after the split, so an encoded '&' or '=' inside the JSON cannot cut
            // it. Text that is not UTF-8 leaves `data` unset, and the first valid value is kept.
            std::string text = net::url_detail::percent_decode(value);
            if (is_valid_utf8(text)) data = std::move(text);
        }
    }
    // Decided after the whole fragment is read, because the script puts the token behind the data.
    if (from_probe && data) slot.deliver(std::move(*data));
    return false;
}

// Without a task or a database the result is an empty function, which the measuring functions test
// for and skip. Otherwise the closure shares ownership of the database state and can outlive the
// caller's pointer.
StoreRecord store_in_task(std::shared_ptr<database::DbState> db, std::optional<std::int64_t> task_id) {
    if (!task_id || !db) return {};
    return [db = std::move(db), task = *task_id](const database::PagePerf& perf) -> Result<void> {
        auto conn = db->conn();
        // No connection counts as nothing to store rather than as an error, so the measurement
        // still succeeds.
        if (!conn) return ok();
        return database::upsert_page_perf(*conn, task, perf.url, perf);
    };
}

Result<database::PagePerf> measure_page(const platform::AppHandle& app, const std::string& url,
                                        const StoreRecord& store, std::chrono::milliseconds timeout) {
    std::string label = fmt::format("perf-{}", crawl::next_window_number());
    auto page = net::Url::parse_or_error(url);
    if (!page) return fail("URL 解析失败: " + page.error());

    Probe probe;
    // Armed before the window exists, since the page starts loading as soon as it is created.
    auto report_future = probe.slot->arm();
    auto window = app.create_window(probe.window(label, "Performance", page->href()));
    if (!window) return fail("WebView 创建失败: " + window.error());

    std::string text;
    Wait waited;
    {
        // The inner block closes the window as soon as the wait ends, before the report is parsed
        // and stored.
        WindowCloser closer{*window};
        waited = wait_for_report(report_future, timeout, text);
    }
    if (waited == Wait::timed_out) return fail(fmt::format("性能测量超时（{} 在 20s 内未返回指标）", url));
    if (waited == Wait::closed) return fail("性能测量被取消（通道接收失败）");

    auto report = parse_json(text);
    if (!report) return fail(report.error());
    // The record keeps the address as the caller wrote it, though the window loads the parsed
    // form, so callers can find the record by their own text.
    auto perf = perf_from_report(*report, url, now_unix());
    if (store) {
        if (auto stored = store(perf); !stored) return fail("写入性能数据失败: " + stored.error());
    }
    return perf;
}

// A page that times out, is cancelled or sends unreadable JSON is logged and left out, so the
// result can be shorter than `urls`. A failed navigation ends the whole batch with an error,
// though records stored before it stay stored.
Result<std::vector<database::PagePerf>> measure_pages(const platform::AppHandle& app,
                                                      const std::vector<std::string>& urls, const StoreRecord& store,
                                                      std::chrono::milliseconds timeout) {
    std::string label = fmt::format("perf-batch-{}", crawl::next_window_number());
    Probe probe;
    // The script does nothing on an "about:" page, so no report comes before the first real
    // navigation.
    auto window = app.create_window(probe.window(label, "PerformanceBatch", "about:blank"));
    if (!window) return fail("WebView 创建失败: " + window.error());
    WindowCloser closer{*window};

    std::vector<database::PagePerf> records;
    for (const auto& url : urls) {
        auto report_future = probe.slot->arm();
        // Dumping the address as JSON yields a quoted script string with quotes and backslashes
        // escaped, so the address stays data inside the script.
        auto navigated = (*window)->evaluate("window.location.href = " + dump_json(json(url)), std::string(kPerfWorld)).get();
        if (!navigated) return fail("导航失败: " + navigated.error());

        std::string text;
        // Here `continue` moves on to the next address, while `break` only leaves the switch and
        // goes on to the parsing below.
        switch (wait_for_report(report_future, timeout, text)) {
            case Wait::timed_out: log::warn(kLog, "批量性能测量超时: {}", url); continue;
            case Wait::closed: log::warn(kLog, "批量性能测量取消: {}", url); continue;
            case Wait::report: break;
        }
        auto report = parse_json(text);
        if (!report) {
            log::warn(kLog, "批量性能测量解析失败 {}: {}", url, report.error());
            continue;
        }
        auto perf = perf_from_report(*report, url, now_unix());
        if (store) {
            // Unlike in measure_page, a failed write is only logged and the record is still
            // returned.
            if (auto stored = store(perf); !stored) log::warn(kLog, "批量性能测量写入失败 {}: {}", url, stored.error());
        }
        records.push_back(std::move(perf));
    }
    return records;
}

}  // namespace tessaloom::gsc
