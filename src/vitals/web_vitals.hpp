#pragma once
// Core Web Vitals measured inside the program, without an outside service: each page loads in a
// browser with a probe injected at the start of every document, which watches the page's
// performance entries until they are final (the page loaded and went quiet, or 30 s passed) and
// then reports them. Chromium measures when the machine has it
// (LCP, CLS, INP, TTFB, FCP, load); otherwise a hidden WebKit window measures what WebKitGTK can
// (TTFB, FCP, load), and LCP, CLS and INP stay unmeasured.
//
// A figure nobody measured is not-a-number in the record, written null, never 0.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "database/db_state.hpp"
#include "database/records.hpp"
#include "platform/app.hpp"

namespace tessaloom::vitals {

/// Above the probe's own bound (30 s after the document started), so that a page that never
/// settles still reports.
inline constexpr std::chrono::milliseconds kMeasureTimeout{40000};

/// The probe of every document: its report (JSON text of ttfb, fcp, lcp, cls, inp, load, each a
/// number or null) goes to `report_function`, a JS function expression of one argument.
std::string cwv_probe_script(std::string_view report_function);

/// The page-world script of the measurement windows: the crawl's activity script, more patient
/// (timers up to 5 s count, in chains up to 20 s old), since a shift or a paint that a page's
/// timer brings is part of its figures.
std::string page_activity_script();

/// "unknown" (lcp not above 0, NaN included), "good" up to 2500 ms, "ni" up to 4000 ms, "poor".
std::string cwv_rating(double lcp);

/// The record of one report: each figure taken when the report is an object holding a number
/// under its key, else not measured (NaN); the rating by LCP.
database::PagePerf perf_from_report(const json& report, std::string url, std::int64_t checked_at);

/// What the measurements do with a record once it is made (store it); a failure is reported as
/// each measurement says.
using StoreRecord = std::function<Result<void>(const database::PagePerf&)>;

/// Stores records in `page_perf` under `task_id`; nothing without a task, and nothing (without
/// an error) while the database cannot be opened. A database that cannot be written refuses in
/// the caller's language.
StoreRecord store_in_task(std::shared_ptr<database::DbState> db, std::optional<std::int64_t> task_id,
                          std::optional<std::string> locale = std::nullopt);

struct MeasureOptions {
    StoreRecord store;
    std::chrono::milliseconds timeout = kMeasureTimeout;  // per page
    /// Language of the messages: English for "en" and "en-US", Chinese otherwise.
    std::string locale;
};

/// Measures one http or https page ("perf-<n>"); the browser is gone before the answer.
Result<database::PagePerf> measure_page(const platform::AppHandle& app, const std::string& url,
                                        const MeasureOptions& options = {});

/// Measures the pages one after another in one browser ("perf-batch-<n>"), each page in a fresh
/// browser context. A page without a usable report is left out (with a warning); a failed store
/// only warns. Fails only when no browser can be had.
Result<std::vector<database::PagePerf>> measure_pages(const platform::AppHandle& app, const std::vector<std::string>& urls,
                                                      const MeasureOptions& options = {});

}  // namespace tessaloom::vitals
