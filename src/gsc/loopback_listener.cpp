#include "gsc/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>

#include "base/utf8.hpp"
#include "net/url_encode.hpp"

namespace tessaloom::gsc {
namespace {

constexpr std::size_t kRequestBuffer = 4096;

constexpr std::string_view kSuccessReply =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n\r\n"
    "<html><body><h2>Authorization Successful</h2><p>You have been authorized. You can close this page.</p>"
    "</body></html>";

std::string system_error(int code) { return std::strerror(code); }

// The value after the first `key` anywhere in the target, up to the next "&", the next "code="
// or the end; nothing when `key` does not occur.
std::optional<std::string_view> value_after(std::string_view target, std::string_view key) {
    auto at = target.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(at + key.size());
    std::size_t end = std::min(rest.find('&'), rest.find("code="));
    return rest.substr(0, end == std::string_view::npos ? rest.size() : end);
}

// A form value: "+" is a blank, "%XX" its byte, anything else as it stands.
std::string form_decode(std::string_view value) {
    std::string plus_as_blank(value);
    for (auto& c : plus_as_blank)
        if (c == '+') c = ' ';
    return to_valid_utf8(net::url_detail::percent_decode(plus_as_blank));
}

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;  // every byte compared, whatever the first difference
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool is_loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        return (ip >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&ip)) return true;
        return IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127;
    }
    return false;
}

// Milliseconds left until `deadline` for poll(), at least 0; rounded up so the wait never ends
// before the deadline it was given.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits until `fd` is readable: true, false on time-out; the error text otherwise.
Result<bool> wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0) return true;
        if (n == 0 && std::chrono::steady_clock::now() >= deadline) return false;
        if (n == 0) continue;
        if (errno != EINTR) return fail(system_error(errno));
    }
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string> code_from_redirect(std::string_view request, std::string_view expected_state) {
    std::string text = to_valid_utf8(request);
    std::string_view first_line(text);
    auto lf = first_line.find('\n');
    first_line = lf == std::string_view::npos ? std::string_view() : first_line.substr(0, lf);
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);

    // The request target is the line's second word.
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    std::string_view target;
    std::size_t i = 0, word = 0;
    while (i < first_line.size()) {
        while (i < first_line.size() && is_blank(first_line[i])) ++i;
        std::size_t start = i;
        while (i < first_line.size() && !is_blank(first_line[i])) ++i;
        if (start == i) break;
        if (++word == 2) {
            target = first_line.substr(start, i - start);
            break;
        }
    }

    auto code = value_after(target, "code=");
    if (!code) return fail("code parameter not found");
    std::string state = form_decode(value_after(target, "state=").value_or(""));
    if (!same_text(state, expected_state)) return fail("state mismatch");
    return form_decode(*code);
}

std::string_view redirect_success_reply() { return kSuccessReply; }

Result<LoopbackListener> LoopbackListener::bind(std::string_view host, std::uint16_t port) {
    std::string name(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0)
        return fail(rc == EAI_SYSTEM ? system_error(errno) : ::gai_strerror(rc));

    std::string last_error = "could not resolve to any address";
    int bound = -1;
    for (addrinfo* a = found; a && bound < 0; a = a->ai_next) {
        if (!is_loopback(a->ai_addr)) {
            last_error = "not a loopback address";
            continue;
        }
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_error = system_error(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
            last_error = system_error(errno);
            ::close(fd);
            continue;
        }
        bound = fd;
    }
    ::freeaddrinfo(found);
    if (bound < 0) return fail(last_error);
    return LoopbackListener(bound);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint16_t LoopbackListener::port() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

LoopbackListener::Redirect LoopbackListener::take_redirect(std::string_view expected_state,
                                                           std::chrono::steady_clock::time_point deadline) {
    auto failed = [](std::string text) { return Redirect{Outcome::failed, std::move(text)}; };
    auto ready = wait_readable(fd_, deadline);
    if (!ready) return failed(ready.error());
    if (!*ready) return {};

    int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return failed(system_error(errno));
    FdCloser closer{connection};

    ready = wait_readable(connection, deadline);
    if (!ready) return failed(ready.error());
    if (!*ready) return {};
    char buffer[kRequestBuffer] = {};
    ssize_t n;
    do {
        n = ::recv(connection, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failed(system_error(errno));

    auto code = code_from_redirect(std::string_view(buffer, static_cast<std::size_t>(n)), expected_state);
    if (!code) return failed(code.error());

    std::string_view reply = kSuccessReply;
    while (!reply.empty()) {
        ssize_t sent = ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return failed(system_error(errno));
        }
        reply.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {Outcome::code, std::move(*code)};
}

}  // namespace tessaloom::gsc
