#include "base/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace tessaloom {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

/// Removes the temporary file unless the rename made it the real one.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
    bool keep = false;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep && !path.empty()) ::unlink(path.c_str());
    }
};

/// A new, empty file beside `target` that no one else can have opened; neither an existing file
/// nor a link planted under its name is ever opened instead.
Result<void> create_beside(const std::filesystem::path& target, unsigned mode, TempFile& temp) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                           std::to_string(counter.fetch_add(1)) + "." + std::to_string(random() % 1000000) + ".tmp";
        std::filesystem::path candidate = folder / name;
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp.path = std::move(candidate);
            temp.fd = fd;
            return ok();
        }
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(errno_text(EEXIST));
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned new_file_mode) {
    if (path.empty()) return fail(errno_text(ENOENT));

    // The name itself, not what a link there points to: the rename below replaces a link.
    struct stat existing {};
    const bool exists = ::lstat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return fail(errno_text(EISDIR));
    const bool keep_mode = exists && S_ISREG(existing.st_mode);

    TempFile temp;
    if (auto made = create_beside(path, new_file_mode & 07777, temp); !made) return made;
    if (auto written = write_all(temp.fd, bytes); !written) return written;
    if (keep_mode && ::fchmod(temp.fd, existing.st_mode & 07777) != 0) return fail(errno_text(errno));
    if (::fsync(temp.fd) != 0) return fail(errno_text(errno));
    int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0) return fail(errno_text(errno));
    if (::rename(temp.path.c_str(), path.c_str()) != 0) return fail(errno_text(errno));
    temp.keep = true;

    // The rename itself reaches the disk with the folder's entry; a failure here changes nothing
    // the caller could act on, the new content is in place.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return ok();
}

}  // namespace tessaloom
