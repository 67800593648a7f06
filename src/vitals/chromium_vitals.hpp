#pragma once
// Core Web Vitals measured in Chromium, which the program runs headless and drives over the
// DevTools pipe (descriptors 3 and 4; no port is opened). WebKitGTK has no largest-contentful-
// paint, layout-shift or event-timing entries; Chromium has all three.
//
// One browser serves a whole batch; every page is loaded in a browser context of its own (no
// cookies, cache or storage shared with the page before) with the probe injected at document
// start into an isolated script world. The probe reports through a binding that exists only in
// that world, so the measured page can neither see the probe nor report figures of its own.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "vitals/devtools_pipe.hpp"
#include "vitals/vitals_engine.hpp"

namespace tessaloom::vitals {

/// Debian's Chromium (package `chromium`); the environment variable CHROMIUM_PATH names another.
inline constexpr std::string_view kDefaultChromium = "/usr/bin/chromium";

/// The browser to measure with, when it is an executable file.
std::optional<std::string> chromium_executable();

class ChromiumBrowser {
public:
    using Deadline = DevToolsPipe::Deadline;

    /// Starts the browser on a new, empty profile folder and waits until it answers.
    static Result<std::unique_ptr<ChromiumBrowser>> start(const std::string& executable, Deadline deadline);

    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;
    /// Closes the browser, kills whatever of it is left after a short grace, reaps it and removes
    /// its profile folder.
    ~ChromiumBrowser();

    /// Loads `url` with `probe` (a script whose report calls the function named by
    /// kChromiumReportBinding) and waits for the report until `deadline`.
    PageReport measure(const std::string& url, std::string_view probe, Deadline deadline);

    /// False once the browser has gone away; a batch then starts another one.
    bool alive() const { return pipe_ && pipe_->connected(); }

private:
    ChromiumBrowser() = default;
    int pid_ = -1;
    std::string profile_;
    std::unique_ptr<DevToolsPipe> pipe_;
};

/// The function the probe calls with its report, present only in the probe's script world.
inline constexpr std::string_view kChromiumReportBinding = "__quorvaneReport";

/// Measures in Chromium at `executable`: starts it now (failing when it does not answer in
/// time) and again should it go away in the middle of a batch.
Result<std::unique_ptr<VitalsEngine>> open_chromium_engine(const std::string& executable);

}  // namespace tessaloom::vitals
