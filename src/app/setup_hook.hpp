#pragma once
// What runs once on the main thread after the main window exists and before any command.
#include "base/result.hpp"
#include "platform/app.hpp"

namespace tessaloom::app {

/// Registers the shared state and starts the background tasks. Never fails.
Result<void> setup_hook(const platform::AppHandle& app);

/// Once per process, after the interface's page has loaded: opens and closes one hidden window a
/// moment later, so that the first real hidden window does not pay for starting the engine.
/// Silent in every outcome.
void start_webview_warmup(const platform::AppHandle& app);

}  // namespace tessaloom::app
