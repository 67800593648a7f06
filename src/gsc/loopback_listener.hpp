#pragma once
// The sign-in's loopback listener: a TCP socket on the redirect URI's host and port that waits
// for the browser's redirect back from the consent page.
//
// Browsers open connections they may never use (pre-connects), ask for icons, and a stale tab or
// another page can send a request of its own; none of that ends the sign-in. Every connection is
// served beside the others, each within its own time and size limit; whatever is not the redirect
// gets a 400 and the listener goes on waiting until its deadline.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::gsc {

/// What a request's bytes say about the sign-in.
struct RedirectVerdict {
    enum Kind {
        incomplete,  // the request line has not ended yet
        code,        // the redirect, with the code (`text`)
        refused,     // the redirect without a code: the user or the provider said no (`text`: why)
        other,       // not the redirect (another path, a wrong or missing state, too long): 400
    } kind;
    std::string text;
};

/// Judges the request line of `request` (the bytes received so far on one connection): its
/// target's "code=" and "state=" values, form-decoded. Only a target carrying `expected_state`
/// is the redirect. A request line longer than `max_line` bytes is never the redirect.
RedirectVerdict judge_redirect(std::string_view request, std::string_view expected_state, std::size_t max_line = 4096);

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

    /// How long one connection may take to send its request line.
    static constexpr std::chrono::milliseconds kRequestTime{10000};
    /// Connections served at once; later ones wait in the queue until one ends.
    static constexpr std::size_t kMaxConnections = 16;

    /// Serves connections until the redirect with `expected_state` arrives (the success page
    /// for a code; a refusal ends the wait as a failure, "code parameter not found") or `deadline`
    /// passes. A connection gets `request_time` to send its request line.
    Redirect take_redirect(std::string_view expected_state, std::chrono::steady_clock::time_point deadline,
                           std::chrono::milliseconds request_time = kRequestTime);

private:
    explicit LoopbackListener(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tessaloom::gsc
