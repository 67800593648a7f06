#pragma once
#include <span>

#include "app/dispatcher.hpp"
#include "platform/embedded_assets.hpp"

namespace tessaloom::app {

struct AppMainOptions {
    /// True when the program was started with --automation (WebDriver may then drive `main`).
    bool automation = false;
    /// Commands beyond the registry (test programs only).
    std::span<const CommandEntry> extra_commands;
};

/// The process: .env, logging, registration, configuration, then the main loop. Returns only
/// through exit (0 on closing `main`, 101 on a fatal error).
[[noreturn]] void app_main(const platform::EmbeddedAssetData& assets, AppMainOptions options);

/// The window-event handler: a close request of `main` ends the process with code 0.
bool on_main_window_event(const platform::AppHandle& app, std::string_view label, platform::WindowEvent event);

}  // namespace tessaloom::app
