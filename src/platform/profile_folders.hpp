#pragma once
// The main window's web view keeps this user's storage (local storage, its HTTP cache, the
// HSTS list) in the program's folders among the user's data and cache folders; like the
// database, they are the user's alone.
#include <filesystem>

namespace tessaloom::platform {

/// Makes `folder` (created 0700 with any missing parent when absent) and everything in it the
/// user's alone: folders 0700, files without rights for group and others (0644 becomes 0600).
/// Links, and what belongs to another user, are left as they are.
void make_private_tree(const std::filesystem::path& folder);

/// From begin to end, files and folders made by this process and by the processes it starts
/// meanwhile get no rights for group and others. The web view's processes start with the main
/// window and make their storage files as long as they run, so they are started in between;
/// what the program writes where the user chose (after start-up) keeps the user's own rights.
void begin_private_start_up();
void end_private_start_up();

}  // namespace tessaloom::platform
