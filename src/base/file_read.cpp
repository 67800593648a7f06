#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace tessaloom {
namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string> read_file_whole(const std::filesystem::path& path, std::size_t max_bytes) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return fail(system_message(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return fail(system_message(errno));
    if (S_ISDIR(st.st_mode)) return fail(system_message(EISDIR));
    const auto too_large = [&] { return fail(fmt::format("file is larger than {} bytes", max_bytes)); };
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

    std::string bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_message(errno));
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) return too_large();  // grew while read
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace tessaloom
