/*
 * Narrows access rights in two ways: a tree walk repairs files that already exist, and a tightened
 * umask covers those created during start-up. Child processes inherit that umask. The atomic holds
 * the umask to restore, and -1 means no start-up phase is open.
 */
#include "platform/profile_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace tessaloom::platform {
namespace {

std::atomic<int> g_start_up_umask{-1};

void take_back_open_rights(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return;
    // A file keeps its owner bits and its setuid, setgid and sticky bits; a folder gets exactly
    // 0700.
    const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : st.st_mode & 07700;
    if ((st.st_mode & 07777) != mode) (void)::chmod(path.c_str(), mode);
}

}  // namespace

void make_private_tree(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::path made;
        for (const auto& part : folder) {
            made /= part;
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
    take_back_open_rights(folder);
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        take_back_open_rights(it->path());
}

void begin_private_start_up() {
    const int previous = static_cast<int>(::umask(077));
    int expected = -1;
    // A second begin without an end fails the exchange and puts back the 077 it just read, so the
    // first saved umask survives.
    if (!g_start_up_umask.compare_exchange_strong(expected, previous)) ::umask(static_cast<mode_t>(previous));
}

void end_private_start_up() {
    const int previous = g_start_up_umask.exchange(-1);
    if (previous >= 0) ::umask(static_cast<mode_t>(previous));
}

}  // namespace tessaloom::platform
