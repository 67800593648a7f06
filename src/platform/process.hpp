#pragma once
// Processes the program starts: the user's default browser and a new instance of itself.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::platform {

/// Hands `uri` to the desktop's default handler of its scheme (GIO; no shell involved).
/// The failure text is the system's description of what went wrong.
Result<void> launch_default_browser(std::string_view uri);

/// Full path of the running executable; empty when the system cannot tell.
std::string executable_path();

/// Starts the executable again with no arguments, inheriting environment, working folder and
/// standard streams; does not wait for it.
Result<void> start_new_instance();

}  // namespace tessaloom::platform
