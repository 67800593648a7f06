#pragma once
// The platform's own services for the interface in `main`, registered by start-up. Each is one
// ServicePlugin; a new service (for example the secret store) is one more such file.
#include <functional>
#include <string_view>

#include "platform/app.hpp"

namespace tessaloom::platform {

/// dialog.save, dialog.open, dialog.message, dialog.confirm; takes over the page's alert and confirm in `main`.
ServicePlugin dialog_service();

/// clipboard.readText, clipboard.writeText.
ServicePlugin clipboard_service();

/// True when `path` was chosen by the user in a save dialog of this process (files are written
/// only where the user chose).
bool was_chosen_by_save_dialog(std::string_view path);

/// True when `related(chosen, path)` holds for a path chosen in a save dialog of this process; both
/// are given in the same normal form (absolute, links resolved).
bool relates_to_save_dialog_choice(std::string_view path,
                                   const std::function<bool(std::string_view, std::string_view)>& related);

/// True when `path` was chosen by the user in an open dialog of this process (local files are
/// read for a site only where the user chose).
bool was_chosen_by_open_dialog(std::string_view path);

}  // namespace tessaloom::platform
