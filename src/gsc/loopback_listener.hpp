#pragma once
// The sign-in's loopback listener: a TCP socket on the redirect URI's host and port that takes
// the browser's one redirect back from the consent page.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::gsc {

/// The code of a redirect request, judged on the bytes `request` (the first read of the
/// connection): its request target's "code=" and "state=" values, form-decoded. Fails with
/// "code parameter not found" or "state mismatch".
Result<std::string> code_from_redirect(std::string_view request, std::string_view expected_state);

/// The page the browser gets after a good redirect (status line, one header, body; no length).
std::string_view redirect_success_reply();

class LoopbackListener {
public:
    /// Resolves `host` (brackets of an IPv6 literal allowed) and binds the first of its loopback
    /// addresses that can be bound. Addresses of other interfaces are never bound: the redirect
    /// carries an authorisation code that no other machine should be able to send or see. The
    /// failure text is the system's (the last bind error, or the resolver's).
    static Result<LoopbackListener> bind(std::string_view host, std::uint16_t port);

    LoopbackListener(LoopbackListener&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LoopbackListener& operator=(LoopbackListener&&) = delete;
    ~LoopbackListener();

    /// The port actually bound (tests bind port 0).
    std::uint16_t port() const;

    enum class Outcome { code, failed, timed_out };
    struct Redirect {
        Outcome outcome = Outcome::timed_out;
        std::string text;  // the code, or the failure text
    };

    /// Accepts the first connection, reads it once (at most 4096 bytes) and, when it carries
    /// the expected state and a code, answers the success page; otherwise the connection closes
    /// unanswered. Everything happens before `deadline`.
    Redirect take_redirect(std::string_view expected_state, std::chrono::steady_clock::time_point deadline);

private:
    explicit LoopbackListener(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tessaloom::gsc
