/*
 * Waits on a loopback socket for the browser's redirect at the end of a sign-in and takes the
 * authorization code out of its request line. LoopbackListener::bind opens the listening socket;
 * take_redirect then runs one poll loop over it and the accepted connections, without threads. The
 * bytes of each connection go to judge_redirect, whose verdict decides whether to read on, drop
 * that connection or end the wait. The connections belong to a single take_redirect call, and its
 * returns go through a helper that closes them.
 */
#include "gsc/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "net/url_encode.hpp"

namespace tessaloom::gsc {
namespace {

constexpr std::size_t kMaxRequestLine = 4096;

constexpr std::string_view kSuccessReply =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n\r\n"
    "<html><body><h2>Authorization Successful</h2><p>You have been authorized. You can close this page.</p>"
    "</body></html>";

// Content-Length must equal the byte count of the body, 44 here, and has to change with the text.
constexpr std::string_view kNotTheRedirectReply =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 44\r\n"
    "Connection: close\r\n\r\n"
    "This is not the sign-in's expected redirect.";

constexpr std::string_view kRefusedReply =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Connection: close\r\n\r\n"
    "<html><body><h2>Authorization Failed</h2><p>No authorization was given. You can close this page and try "
    "again.</p></body></html>";

std::string system_error(int code) { return std::strerror(code); }

// The value after the first `key` anywhere in the target, up to the next "&", the next "code="
// or the end; nothing when `key` does not occur.
std::optional<std::string_view> value_after(std::string_view target, std::string_view key) {
    auto at = target.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(at + key.size());
    // npos is the largest size_t, so min picks the nearer mark that was found, and npos only when
    // there is none. In "/cb?state=abc&code=x1" the value after "state=" is "abc" and the one
    // after "code=" is "x1".
    std::size_t end = std::min(rest.find('&'), rest.find("code="));
    return rest.substr(0, end == std::string_view::npos ? rest.size() : end);
}

// A form value: "+" is a blank, "%XX" its byte, anything else as it stands.
std::string form_decode(std::string_view value) {
    // Blanks are put in before percent-decoding, so an encoded plus survives: "a+b%2Bc" becomes "a
    // b+c".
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
        // An IPv4-mapped IPv6 address holds its IPv4 part in bytes 12 to 15, so byte 12 is the
        // leading octet.
        return IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127;
    }
    return false;
}

// Milliseconds left until `deadline` for poll(), at least 0; rounded up so the wait never ends
// before the deadline it was given.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cap of 2^30 ms, about 12 days, keeps the cast within int; a longer wait just makes the
    // caller's loop poll again.
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Has no destructor that closes fd: the descriptor must be closed by hand before an entry is
// erased.
struct Connection {
    int fd;
    std::chrono::steady_clock::time_point until;
    std::string received;
};

// Writes a short reply on a non-blocking connection, giving a slow reader a second at most.
void send_reply(int fd, std::string_view reply) {
    while (!reply.empty()) {
        ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            reply.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
            // The second is counted for each wait, so a reader that keeps taking bytes gets a
            // fresh one. A time-out or error gives the reply up unreported.
            if (::poll(&p, 1, 1000) > 0) continue;
        }
        return;
    }
}

}  // namespace

// Takes all bytes received so far, so it can be called again as more arrive. With max_line 4096,
// 4096 bytes without a newline are still incomplete and 4097 are too long; a newline at index 4096
// is the last one accepted.
RedirectVerdict judge_redirect(std::string_view request, std::string_view expected_state, std::size_t max_line) {
    auto lf = request.find('\n');
    if (lf == std::string_view::npos)
        return request.size() > max_line ? RedirectVerdict{RedirectVerdict::other, "request line too long"}
                                         : RedirectVerdict{RedirectVerdict::incomplete, {}};
    if (lf > max_line) return {RedirectVerdict::other, "request line too long"};
    std::string line = to_valid_utf8(request.substr(0, lf));
    if (line.ends_with('\r')) line.pop_back();

    // The request target is the line's second word.
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    // Both are views into line, which must stay unchanged from here on; the verdict carries its
    // own decoded string.
    std::string_view first_line(line), target;
    std::size_t i = 0, word = 0;
    // For "GET /cb?state=s1&code=c1 HTTP/1.1" the loop stops at the second word,
    // "/cb?state=s1&code=c1". A line with fewer than two words leaves target empty.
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

    std::string state = form_decode(value_after(target, "state=").value_or(""));
    // The state is judged before the code: a request without the expected state is merely not the
    // redirect, and only one that matches may end the sign-in as refused.
    if (!same_text(state, expected_state)) return {RedirectVerdict::other, "state mismatch"};
    auto code = value_after(target, "code=");
    if (!code) return {RedirectVerdict::refused, "code parameter not found"};
    return {RedirectVerdict::code, form_decode(*code)};
}

std::string_view redirect_success_reply() { return kSuccessReply; }

Result<LoopbackListener> LoopbackListener::bind(std::string_view host, std::uint16_t port) {
    std::string name(host);
    // getaddrinfo wants a bare IPv6 address, so "[::1]" becomes "::1".
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0)
        return fail(rc == EAI_SYSTEM ? system_error(errno) : ::gai_strerror(rc));

    // Holds the reason of the last candidate that failed; it is reported only if none could be
    // bound.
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
            // Read before close, which may overwrite errno.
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

// Asks the socket itself, so it also gives the port the system chose when bind was given 0.
// Returns 0 on failure.
std::uint16_t LoopbackListener::port() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

LoopbackListener::Redirect LoopbackListener::take_redirect(std::string_view expected_state,
                                                           std::chrono::steady_clock::time_point deadline,
                                                           std::chrono::milliseconds request_time) {
    using Clock = std::chrono::steady_clock;
    std::vector<Connection> connections;
    auto close_all = [&] {
        for (auto& c : connections) ::close(c.fd);
        connections.clear();
    };
    auto finish = [&](Redirect redirect) {
        close_all();
        return redirect;
    };

    for (;;) {
        auto now = Clock::now();
        if (now >= deadline) return finish({});
        // A connection that has not sent its request line in time (an idle pre-connect) goes.
        std::erase_if(connections, [&](const Connection& c) {
            if (c.until > now) return false;
            ::close(c.fd);
            return true;
        });

        // The poll must end at the first expiry, not just at the deadline: with 60 s left and a
        // connection due to go in 5 s, it sleeps at most 5 s.
        auto wake = deadline;
        std::vector<pollfd> watched;
        // At the limit the listening socket is left out of the poll, since a waiting client would
        // wake it again and again; new clients queue in the backlog meanwhile.
        const bool accepting = connections.size() < kMaxConnections;
        if (accepting) watched.push_back({.fd = fd_, .events = POLLIN, .revents = 0});
        for (const auto& c : connections) {
            watched.push_back({.fd = c.fd, .events = POLLIN, .revents = 0});
            wake = std::min(wake, c.until);
        }
        int n = ::poll(watched.data(), watched.size(), remaining_ms(wake));
        if (n < 0 && errno != EINTR) return finish({Outcome::failed, system_error(errno)});
        if (n <= 0) continue;

        std::size_t first_connection = 0;
        if (accepting) {
            first_connection = 1;
            if (watched[0].revents & POLLIN) {
                int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    connections.push_back({fd, std::min(Clock::now() + request_time, deadline), {}});
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                    return finish({Outcome::failed, system_error(errno)});
                }
            }
        }

        // Connections still to judge, by file descriptor (the list may grow above).
        for (std::size_t w = first_connection; w < watched.size(); ++w) {
            if (!(watched[w].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Looked up by descriptor because erasing shifts positions. Accepting was done before
            // this loop, so a new connection cannot have taken the number of one closed in it.
            auto it = std::find_if(connections.begin(), connections.end(),
                                   [&](const Connection& c) { return c.fd == watched[w].fd; });
            if (it == connections.end()) continue;
            char buffer[kMaxRequestLine + 1];
            // Reads up to 4097 bytes in total: with 4000 received, at most 97 more. That is one
            // past the limit, enough for judge_redirect to see a line as too long, and the size
            // asked for is never 0.
            ssize_t got = ::recv(it->fd, buffer, kMaxRequestLine + 1 - std::min(it->received.size(), kMaxRequestLine), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (got <= 0) {  // closed by the browser (or broken) before a whole request line
                ::close(it->fd);
                connections.erase(it);
                continue;
            }
            it->received.append(buffer, static_cast<std::size_t>(got));
            auto verdict = judge_redirect(it->received, expected_state, kMaxRequestLine);
            switch (verdict.kind) {
                case RedirectVerdict::incomplete: break;
                case RedirectVerdict::code:
                    send_reply(it->fd, kSuccessReply);
                    return finish({Outcome::code, std::move(verdict.text)});
                case RedirectVerdict::refused:
                    send_reply(it->fd, kRefusedReply);
                    return finish({Outcome::failed, std::move(verdict.text)});
                case RedirectVerdict::other:
                    // Only this connection goes and the wait continues, so a stray request, such
                    // as one for a favicon, does not end the sign-in.
                    send_reply(it->fd, kNotTheRedirectReply);
                    ::close(it->fd);
                    connections.erase(it);
                    break;
            }
        }
    }
}

}  // namespace tessaloom::gsc
