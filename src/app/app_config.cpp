/*
 * Turns compile-time constants and the embedded files into the one configuration object used at
 * start-up. The version text is split into numbers and the development address checked before
 * anything is filled in, so a bad constant yields an error and no half-built result. The content
 * policy and the start page's address are both derived from the interface's origin.
 */
#include "app/app_config.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tessaloom::app {
namespace {

constexpr const char* kProductName = "Quorvane";
constexpr const char* kVersion = kAppVersion;
constexpr const char* kIdentifier = "app.quorvane.tessaloom";
constexpr const char* kDevServer = "http://localhost:5173";

// Cuts one number off the front per round: "1.0.0" gives 1, 0 and 0. A part that is empty, too
// large for an int or followed by other characters fails, so "1.0.0-rc" is refused.
Result<std::array<int, 3>> parse_version(std::string_view text) {
    std::array<int, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return fail(fmt::format("invalid version {}", kVersion));
        std::string_view part = text.substr(0, dot);
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[static_cast<std::size_t>(i)]);
        if (ec != std::errc() || end != part.data() + part.size() || part.empty())
            return fail(fmt::format("invalid version {}", kVersion));
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return parts;
}

// Scripts come from the interface's own files only: a data: or blob: address would let markup
// that slipped past the cleaning of remote HTML bring its own script. The one thread the window
// starts from a blob: address (the reader of long answers) is a worker, allowed as such.
std::string policy(const platform::InterfaceOrigin& origin) {
    const std::string self = origin.origin();
    // A directive named here replaces default-src for its kind of load and adds nothing to it, so
    // each one repeats 'self'. Dropping script-src would let scripts fall back to the data: and
    // blob: of default-src.
    return fmt::format(
        "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; "
        "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
        "worker-src 'self' blob:; "
        "connect-src 'self' {0} https://{1} https://{2}; "
        "style-src 'self' 'unsafe-inline' data: blob:; "
        "img-src 'self' data: blob: {0}",
        self, kGoogleApiHost, kSerpApiHost);
}

}  // namespace

Result<AppConfiguration> generated_context(const platform::EmbeddedAssetData& assets) {
    auto version = parse_version(kVersion);
    if (!version) return fail(version.error());
    if (!std::string_view(kDevServer).starts_with("http://")) return fail("invalid development server address");

    AppConfiguration c;
    c.identity = {kProductName, kVersion, (*version)[0], (*version)[1], (*version)[2], kIdentifier, "tessaloom"};
    c.origin = {"app", "quorvane"};
    c.permissions = {"dialog.save", "dialog.message", "dialog.confirm", "clipboard.readText",
                     "clipboard.writeText", "secrets.load", "secrets.save"};
    c.assets = platform::EmbeddedAssetTable(assets);
    c.dev_server_url = kDevServer;
    // Needs c.origin set first, as does the window's address below.
    c.content_security_policy = policy(c.origin);
    c.main_window.label = "main";
    c.main_window.title = kProductName;
    c.main_window.url = c.origin.origin() + "/index.html";
    c.main_window.width = 1200;
    c.main_window.height = 800;
    c.main_window.min_width = 800;
    c.main_window.min_height = 600;
    c.main_window.maximized = true;
    c.main_window.visible = true;
    c.main_window.focus = true;
    c.main_window.background_rgba = 0xf0f4f8ff;
    // A missing icon leaves an empty string and is no failure, so a program built with an empty
    // asset table still gets a configuration.
    c.icon_png = c.assets.get("/app-icon.png").value_or(std::string());
    return c;
}

}  // namespace tessaloom::app
