#include "base/random_token.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessaloom {

void fill_random(void* out, std::size_t bytes) {
    auto* p = static_cast<unsigned char*>(out);
    while (bytes > 0) {
        ssize_t got = ::getrandom(p, bytes, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Without the kernel's source there is no safe token to hand out; going on with a
            // weaker one would let a page forge what the token guards.
            std::fprintf(stderr, "getrandom failed: %s\n", std::strerror(errno));
            std::abort();
        }
        p += got;
        bytes -= static_cast<std::size_t>(got);
    }
}

std::string random_hex_token(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string raw(bytes, '\0');
    fill_random(raw.data(), raw.size());
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

}  // namespace tessaloom
