#include "platform/process.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace tessaloom::platform {

Result<void> launch_default_browser(std::string_view uri) {
    std::string text(uri);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail(why);
    }
    return ok();
}

std::string executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

Result<void> start_new_instance() {
    std::string exe = executable_path();
    if (exe.empty()) return fail("the path of the running program is unknown");
    gchar* argv[] = {exe.data(), nullptr};
    GError* error = nullptr;
    // No G_SPAWN_DO_NOT_REAP_CHILD: GLib reaps the child; we never wait for it.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail(why);
    }
    return ok();
}

namespace {

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

Result<SocketChild> spawn_with_socket(const std::vector<std::string>& argv, std::initializer_list<int> child_fds) {
    if (argv.empty()) return fail("no program to start");
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail(std::strerror(errno));
    // The child's end moves above the descriptors it is given, so that no dup2 below is a no-op
    // that would leave the close-on-exec flag in place (or overwrite the end before it is copied).
    int child_end = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    int saved = errno;
    ::close(pair[1]);
    if (child_end < 0) {
        ::close(pair[0]);
        return fail(std::strerror(saved));
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    int highest = 2;
    for (int fd : child_fds) {
        posix_spawn_file_actions_adddup2(&setup.actions, child_end, fd);
        highest = std::max(highest, fd);
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, highest + 1);

    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&signals, sig);
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, args.data(), environ);
    ::close(child_end);
    if (rc != 0) {
        ::close(pair[0]);
        return fail(std::strerror(rc));
    }
    return SocketChild{.pid = pid, .socket = pair[0]};
}

void stop_process_group(int pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        siginfo_t info{};
        int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid) break;  // exited; not reaped yet
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;  // not our child (any more): its id may belong to someone else now
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Until it is reaped the leader keeps the group's id, so this reaches only its own group:
    // helpers it started and that outlived it go too.
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace tessaloom::platform
