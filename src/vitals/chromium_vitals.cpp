/*
 * Loads one URL at a time in a headless Chromium steered over the DevTools protocol and returns
 * the text that a script injected into the page reports. The engine at the end keeps a browser and
 * the probe script between measurements and replaces the browser once it is no longer alive; the
 * browser object owns the process, its pipe and a temporary profile folder. A measurement opens a
 * fresh browser context, attaches to a blank page, installs binding and scripts, navigates, then
 * reads events until a report, a failure or the deadline. Its steps share that one deadline, and
 * only the cleanup has a time of its own.
 */
#include "vitals/chromium_vitals.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"
#include "render/capture.hpp"
#include "vitals/web_vitals.hpp"

namespace tessaloom::vitals {
namespace {

constexpr std::string_view kLog = "tessaloom::commands::performance";
// The binding and the probe script must both name this world: a binding limited to one world does
// not exist for a script running in another, and no report would arrive.
constexpr std::string_view kProbeWorld = "quorvane-perf";

// Once asked to close, the browser gets this long before what is left of it is killed.
constexpr std::chrono::milliseconds kCloseGrace{3000};
// Closing a page's browser context after its report, or after it failed.
constexpr std::chrono::milliseconds kDisposeTime{5000};
// A browser that has not answered by then is taken for broken.
constexpr std::chrono::milliseconds kStartTime{20000};

// Gives "" for a non-object, a missing key and a value that is not a string, so protocol replies
// can be read without throwing. Callers cannot tell these cases from a member that is really
// empty.
std::string text_member(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::string> new_profile_folder() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "quorvane-chromium-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the string must be writable, and afterwards it holds
    // the folder's real path.
    if (!::mkdtemp(pattern.data())) return fail(std::string("no profile folder: ") + std::strerror(errno));
    return pattern;
}

// The browser reaches no server but the measured page's: nothing of its own in the background
// (updates, sync, safe browsing, metrics, translation), no first-run pages, no crash uploads,
// and no keyring access for passwords.
std::vector<std::string> browser_arguments(const std::string& executable, const std::string& profile) {
    std::vector<std::string> args = {
        executable,
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile,
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-domain-reliability",
        "--disable-client-side-phishing-detection",
        "--disable-breakpad",
        "--disable-features=Translate,OptimizationHints,MediaRouter",
        "--password-store=basic",
        "--mute-audio",
        "--hide-scrollbars",
        "--window-size=1280,800",
    };
    // Chromium's sandbox refuses to run as root; any other user keeps it.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    return args;
}

}  // namespace

// A set, non-blank CHROMIUM_PATH replaces the default outright: if it names nothing runnable the
// result is nullopt, without a second try at the default path.
std::optional<std::string> chromium_executable() {
    std::string path(kDefaultChromium);
    if (const char* set = std::getenv("CHROMIUM_PATH")) {
        std::string_view trimmed = trim_unicode(set);
        if (!trimmed.empty()) path = std::string(trimmed);
    }
    struct stat info {};
    // Directories usually carry the execute bit too, so access alone would accept one. stat
    // follows symbolic links, so a link to the binary passes.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path;
}

Result<std::unique_ptr<ChromiumBrowser>> ChromiumBrowser::start(const std::string& executable, Deadline deadline) {
    std::unique_ptr<ChromiumBrowser> browser(new ChromiumBrowser());
    auto profile = new_profile_folder();
    if (!profile) return fail(profile.error());
    // Stored before anything else can fail, so that an early return below destroys the object and
    // its destructor removes the folder.
    browser->profile_ = *profile;

    // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes replies
    // and events to 4, so these numbers are fixed by the browser.
    auto child = platform::spawn_with_socket(browser_arguments(executable, browser->profile_), {3, 4});
    if (!child) return fail("Chromium could not be started: " + child.error());
    browser->pid_ = child->pid;
    // These are the three events the loop in measure acts on; keep both places in step.
    browser->pipe_ = std::make_unique<DevToolsPipe>(
        child->socket, std::vector<std::string>{"Runtime.bindingCalled", "Inspector.targetCrashed", "Target.detachedFromTarget"});

    // A spawned process may still exit or hang during startup, so one completed round trip is
    // required before the browser is handed out.
    auto version = browser->pipe_->call("Browser.getVersion", json::object(), "", deadline);
    if (!version) return fail("Chromium did not answer: " + version.error());
    log::debug(kLog, "measuring with {} ({})", executable, text_member(*version, "product"));
    return browser;
}

// The order matters: ask for a close, drop the pipe, stop the process group, and only then delete
// the profile, which a running browser could still be writing to.
ChromiumBrowser::~ChromiumBrowser() {
    if (pipe_ && pipe_->connected())
        (void)pipe_->call("Browser.close", json::object(), "", std::chrono::steady_clock::now() + kCloseGrace);
    pipe_.reset();  // the browser also ends when its pipe closes
    platform::stop_process_group(pid_, kCloseGrace);
    if (!profile_.empty()) {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::filesystem::remove_all(profile_, ec);
    }
}

PageReport ChromiumBrowser::measure(const std::string& url, std::string_view probe, Deadline deadline) {
    // A call that ran out of time is the page's time-out, not the browser's fault.
    auto gone = [&](std::string why) {
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(PageFailure{PageFailure::timed_out, {}});
        return std::unexpected(PageFailure{PageFailure::browser_gone, std::move(why)});
    };
    auto call = [&](std::string_view method, const json& params, const std::string& session) {
        return pipe_->call(method, params, session, deadline);
    };
    if (!alive()) return gone("the browser is not running");

    // A context of its own gives each page empty cookies, cache and storage, so an earlier
    // measurement cannot speed up or alter a later one.
    auto context = call("Target.createBrowserContext", {{"disposeOnDetach", true}}, "");
    if (!context) return gone(context.error());
    const std::string context_id = text_member(*context, "browserContextId");
    // The page's context (and its page) goes however the measurement ends.
    struct Disposer {
        // Both members are references, so the context id has to be declared before this object and
        // outlive it.
        DevToolsPipe& pipe;
        const std::string& id;
        ~Disposer() {
            if (pipe.connected())
                (void)pipe.call("Target.disposeBrowserContext", {{"browserContextId", id}}, "",
                                std::chrono::steady_clock::now() + kDisposeTime);
        }
    } disposer{*pipe_, context_id};
    // A page that starts a download saves nothing.
    if (auto denied = call("Browser.setDownloadBehavior", {{"behavior", "deny"}, {"browserContextId", context_id}}, "");
        !denied)
        return gone(denied.error());

    auto target = call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", context_id}}, "");
    if (!target) return gone(target.error());
    // With flatten, the page's messages travel over the same pipe marked with a session id, which
    // is why later calls pass it and the event loop compares it.
    auto attached = call("Target.attachToTarget", {{"targetId", text_member(*target, "targetId")}, {"flatten", true}}, "");
    if (!attached) return gone(attached.error());
    const std::string session = text_member(*attached, "sessionId");

    // All of this must precede the navigation, because added scripts run only in documents created
    // afterwards. The second script names no world and so runs among the page's own scripts, while
    // the probe is kept apart from them.
    for (auto [method, params] : std::initializer_list<std::pair<std::string_view, json>>{
             {"Inspector.enable", json::object()},
             {"Page.enable", json::object()},
             {"Runtime.enable", json::object()},
             {"Runtime.addBinding", {{"name", kChromiumReportBinding}, {"executionContextName", kProbeWorld}}},
             {"Page.addScriptToEvaluateOnNewDocument", {{"source", probe}, {"worldName", kProbeWorld}}},
             {"Page.addScriptToEvaluateOnNewDocument", {{"source", page_activity_script()}}},
         }) {
        if (auto done = call(method, params, session); !done) return gone(done.error());
    }
    auto navigated = call("Page.navigate", {{"url", url}}, session);
    if (!navigated) return gone(navigated.error());
    // A failed load, such as an unknown host, comes back as a successful reply with errorText set,
    // so the call's own result is not enough.
    if (std::string error = text_member(*navigated, "errorText"); !error.empty())
        return std::unexpected(PageFailure{PageFailure::unreachable, error});
    if (navigated->value("isDownload", false))
        return std::unexpected(PageFailure{PageFailure::unreachable, "the address is a download, not a page"});

    for (;;) {
        auto event = pipe_->next_event(deadline);
        if (!event) return gone(event.error());
        // An event result without an error may still be empty, which means that the deadline
        // passed while waiting.
        if (!*event) return std::unexpected(PageFailure{PageFailure::timed_out, {}});
        const json& message = **event;
        const std::string method = text_member(message, "method");
        const json params = message.value("params", json::object());
        // Tested ahead of the session filter because this event names the lost session in its
        // params; its outer session id is not the page's, so the filter would drop it.
        if (method == "Target.detachedFromTarget" && text_member(params, "sessionId") == session)
            return std::unexpected(PageFailure{PageFailure::unreachable, "the page was closed"});
        if (text_member(message, "sessionId") != session) continue;  // a page measured before
        if (method == "Inspector.targetCrashed")
            return std::unexpected(PageFailure{PageFailure::unreachable, "the page crashed"});
        // The first report ends the measurement, and its payload is returned unparsed.
        if (method == "Runtime.bindingCalled" && text_member(params, "name") == kChromiumReportBinding)
            return text_member(params, "payload");
    }
}

namespace {

class ChromiumEngine final : public VitalsEngine {
public:
    ChromiumEngine(std::string executable, std::unique_ptr<ChromiumBrowser> browser)
        : executable_(std::move(executable)), browser_(std::move(browser)),
          probe_(cwv_probe_script(fmt::format("function (text) {{ {}(text); }}", kChromiumReportBinding))) {}

    bool measures_vitals() const override { return true; }

    // The deadline is set before any restart, so replacing a browser uses up the page's own time:
    // with a timeout of 30 s and a restart of 4 s, 26 s remain for the page.
    PageReport measure(const std::string& url, std::chrono::milliseconds timeout) override {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        if (!browser_ || !browser_->alive()) {
            // Shuts the old browser down before a new one starts. If that start fails the pointer
            // stays null, and the next call tries again.
            browser_.reset();
            auto restarted = ChromiumBrowser::start(executable_, deadline);
            if (!restarted) return std::unexpected(PageFailure{PageFailure::browser_gone, restarted.error()});
            browser_ = std::move(*restarted);
        }
        return browser_->measure(url, probe_, deadline);
    }

private:
    std::string executable_;
    std::unique_ptr<ChromiumBrowser> browser_;
    std::string probe_;
};

}  // namespace

// Starts the browser right away, so one that cannot run fails here and not at the first page.
Result<std::unique_ptr<VitalsEngine>> open_chromium_engine(const std::string& executable) {
    auto browser = ChromiumBrowser::start(executable, std::chrono::steady_clock::now() + kStartTime);
    if (!browser) return fail(browser.error());
    return std::unique_ptr<VitalsEngine>(std::make_unique<ChromiumEngine>(executable, std::move(*browser)));
}

}  // namespace tessaloom::vitals
