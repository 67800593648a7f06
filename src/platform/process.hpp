#pragma once
// Processes the program starts: the user's default browser, a new instance of itself, and helper
// programs it talks to over a socket (a headless browser driven through its DevTools pipe).
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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

/// A helper program and our end of the socket it was given.
struct SocketChild {
    int pid = -1;
    int socket = -1;  // ours to close; stream socket, so writes never raise SIGPIPE (MSG_NOSIGNAL)
};

/// Starts `argv` (argv[0] is the program's path) with the other end of a new socket pair as each
/// of its descriptors `child_fds` (3 and 4 for a DevTools pipe), its standard streams on
/// /dev/null, none of our other descriptors, and a process group of its own so that
/// stop_process_group() also reaches the processes it starts. Fails with the system's text.
Result<SocketChild> spawn_with_socket(const std::vector<std::string>& argv, std::initializer_list<int> child_fds);

/// Ends the process group led by `pid`: waits up to `grace` for the leader to exit by itself,
/// then kills the whole group; always reaps the leader. Never waits longer than `grace` plus the
/// time the system takes to deliver SIGKILL.
void stop_process_group(int pid, std::chrono::milliseconds grace);

}  // namespace tessaloom::platform
