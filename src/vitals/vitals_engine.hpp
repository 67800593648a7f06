#pragma once
// A browser that loads pages with the Core Web Vitals probe and hands back the probe's reports:
// Chromium when the machine has it, else a hidden WebKit window (which has no entries for LCP,
// CLS or INP).
#include <chrono>
#include <expected>
#include <string>

namespace tessaloom::vitals {

/// Why a page yielded no report.
struct PageFailure {
    enum Kind { timed_out, unreachable, browser_gone } kind;
    std::string detail;  // the browser's reason (unreachable, browser_gone)
};

/// The probe's report (JSON text), or why none came.
using PageReport = std::expected<std::string, PageFailure>;

class VitalsEngine {
public:
    virtual ~VitalsEngine() = default;
    /// True when the engine has the entries that LCP, CLS and INP are measured from.
    virtual bool measures_vitals() const = 0;
    /// Loads `url` and waits up to `timeout` for its report.
    virtual PageReport measure(const std::string& url, std::chrono::milliseconds timeout) = 0;
};

}  // namespace tessaloom::vitals
