#pragma once
// The DevTools protocol spoken over a browser's remote-debugging pipe: JSON messages, each ended
// by a NUL byte, in both directions over one stream socket. Commands carry an id and are answered
// by a message with the same id; everything else is an event.
//
// Nothing the browser sends is trusted to be small: a message longer than the limit is skipped
// up to its end without being kept, and only the events asked for are queued (a bounded queue).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::vitals {

class DevToolsPipe {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    static constexpr std::size_t kMaxMessage = 1 << 20;
    static constexpr std::size_t kMaxQueuedEvents = 64;

    /// Takes over `socket` (closed by the destructor). Events whose method is in `kept_events`
    /// are queued for next_event(); all others are dropped as they arrive.
    DevToolsPipe(int socket, std::vector<std::string> kept_events);
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;
    ~DevToolsPipe();

    /// Sends `method` (to the target attached as `session` when not empty) and waits for its
    /// answer until `deadline`: the answer's `result`, or its error message, or why no answer came.
    Result<json> call(std::string_view method, const json& params, std::string_view session, Deadline deadline);

    /// The next kept event (the whole message: method, params, sessionId); nothing when the
    /// deadline passed first; an error when the browser is gone.
    Result<std::optional<json>> next_event(Deadline deadline);

    /// False once the browser closed its end or a write failed.
    bool connected() const { return socket_ >= 0 && !broken_; }

private:
    Result<void> send(const json& message, Deadline deadline);
    /// Reads until one whole message is there (true), the deadline passes (false), or the pipe fails.
    Result<bool> read_message(json& message, Deadline deadline);
    void take(const json& message);

    int socket_ = -1;
    bool broken_ = false;
    std::vector<std::string> kept_events_;
    std::int64_t last_id_ = 0;
    std::string buffer_;       // bytes read and not yet taken as messages
    bool skipping_ = false;    // the message being read is over the limit: dropped up to its NUL
    std::deque<json> events_;  // kept events not yet taken
};

}  // namespace tessaloom::vitals
