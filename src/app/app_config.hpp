#pragma once
// The fixed configuration the platform starts the program with, built once at start-up.
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/asset_table.hpp"

namespace tessaloom::app {

struct AppIdentity {
    std::string product_name;
    std::string version;
    int major = 0, minor = 0, patch = 0;
    std::string identifier;
    std::string package_name;
};

struct AppConfiguration {
    AppIdentity identity;
    platform::InterfaceOrigin origin;
    platform::MainWindowConfig main_window;
    /// The policy of every HTML document before its script hashes are added.
    std::string content_security_policy;
    /// The platform services the interface in `main` may call; nothing else is served.
    std::vector<std::string> permissions;
    platform::EmbeddedAssetTable assets;
    /// PNG of the product icon (the window icon is a 32 × 32 rendering of it).
    std::string icon_png;
    /// Development server of the interface (`npm run dev` in ui/); unused by the shipped program.
    std::string dev_server_url;
};

/// Builds the configuration from the program's constants and the embedded files. Fails only when
/// a constant does not parse.
Result<AppConfiguration> generated_context(const platform::EmbeddedAssetData& assets);

/// The installed version, in its dotted form (also what the update check reports).
inline constexpr const char* kAppVersion = "1.0.0";

/// Hosts the interface's page may reach (listed in connect-src).
inline constexpr const char* kGoogleApiHost = "www.googleapis.com";
inline constexpr const char* kSerpApiHost = "serpapi.com";

}  // namespace tessaloom::app
