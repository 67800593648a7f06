/*
 * Exchanges JSON messages with a browser without a thread of its own: bytes are read only while a
 * caller waits in call() or next_event(). Both draw on read_message(), which cuts messages out of
 * one shared buffer. Events that arrive ahead of an answer are set aside by take() and handed out
 * later in order of arrival. One absolute deadline is passed down through the waits, so retries do
 * not lengthen it.
 */
#include "vitals/devtools_pipe.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/json_parse.hpp"

namespace tessaloom::vitals {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Rounds up, so 0.3 ms left gives 1: rounding down to 0 would make poll() return at once and spin
// until the deadline. A deadline already past gives 0, a look without waiting.
int milliseconds_left(DevToolsPipe::Deadline deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for `events` on `fd` until the deadline: true when ready, false when the time is up.
Result<bool> wait_for(int fd, short events, DevToolsPipe::Deadline deadline) {
    for (;;) {
        pollfd p{.fd = fd, .events = events, .revents = 0};
        int n = ::poll(&p, 1, milliseconds_left(deadline));
        if (n > 0) return true;
        if (n == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        if (errno != EINTR) return fail(std::strerror(errno));
    }
}

}  // namespace

DevToolsPipe::DevToolsPipe(int socket, std::vector<std::string> kept_events)
    : socket_(socket), kept_events_(std::move(kept_events)) {}

DevToolsPipe::~DevToolsPipe() {
    if (socket_ >= 0) ::close(socket_);
}

Result<void> DevToolsPipe::send(const json& message, Deadline deadline) {
    if (!connected()) return fail("the browser's pipe is closed");
    std::string bytes = dump_json(message);
    bytes.push_back('\0');
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto ready = wait_for(socket_, POLLOUT, deadline);
        if (!ready) return fail(ready.error());
        if (!*ready) return fail("the browser did not take the command in time");
        // The socket may take only part of the bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
        // default ends the process.
        ssize_t n = ::send(socket_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            broken_ = true;
            return fail(std::strerror(errno));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

Result<bool> DevToolsPipe::read_message(json& message, Deadline deadline) {
    for (;;) {
        auto end = buffer_.find('\0');
        if (end != std::string::npos) {
            // With skipping_ set, this NUL ends the oversized message and the text before it is
            // only a tail, so it is thrown away; the next message is read normally.
            bool dropped = skipping_;
            skipping_ = false;
            std::string text = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (dropped) continue;
            auto parsed = parse_json(text);
            if (!parsed || !parsed->is_object()) continue;
            message = std::move(*parsed);
            return true;
        }
        // The buffer holds no NUL here, so all of it is one unfinished message. Testing before
        // each read keeps the buffer to at most 1,048,576 + 65,536 bytes.
        if (buffer_.size() > kMaxMessage) {
            skipping_ = true;
            buffer_.clear();
        } else if (skipping_) {
            buffer_.clear();
        }
        // Tested only after the buffer was searched, so whole messages received before the pipe
        // broke are still handed out.
        if (!connected()) return fail("the browser's pipe is closed");
        auto ready = wait_for(socket_, POLLIN, deadline);
        if (!ready) return fail(ready.error());
        if (!*ready) return false;
        char chunk[kReadChunk];
        ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            broken_ = true;
            return fail(n == 0 ? std::string("the browser closed its pipe") : std::string(std::strerror(errno)));
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void DevToolsPipe::take(const json& message) {
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return;  // a late answer of an abandoned call
    if (std::find(kept_events_.begin(), kept_events_.end(), method->get<std::string>()) == kept_events_.end()) return;
    if (events_.size() == kMaxQueuedEvents) events_.pop_front();
    events_.push_back(message);
}

Result<json> DevToolsPipe::call(std::string_view method, const json& params, std::string_view session,
                                Deadline deadline) {
    json message = {{"id", ++last_id_}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    if (auto sent = send(message, deadline); !sent) return fail(sent.error());
    const std::int64_t id = last_id_;
    for (;;) {
        json received;
        auto read = read_message(received, deadline);
        if (!read) return fail(read.error());
        if (!*read) return fail(std::string("no answer to ") + std::string(method) + " in time");
        auto answer_id = received.find("id");
        if (answer_id == received.end()) {
            take(received);
            continue;
        }
        // An earlier call that ran out of time may be answered only now; its id is lower, so that
        // answer is passed over.
        if (!answer_id->is_number_integer() || answer_id->get<std::int64_t>() != id) continue;
        if (auto error = received.find("error"); error != received.end()) {
            // An error that is no object, or has no message string, is returned whole as JSON
            // text.
            auto text = error->is_object() ? error->find("message") : error->end();
            return fail(text != error->end() && text->is_string() ? text->get<std::string>() : dump_json(*error));
        }
        auto result = received.find("result");
        return result != received.end() ? *result : json::object();
    }
}

Result<std::optional<json>> DevToolsPipe::next_event(Deadline deadline) {
    // Events queued during a call() come first, without touching the socket, even when the
    // deadline has passed.
    while (events_.empty()) {
        json received;
        auto read = read_message(received, deadline);
        if (!read) return fail(read.error());
        if (!*read) return std::optional<json>();
        take(received);
    }
    json event = std::move(events_.front());
    events_.pop_front();
    return std::optional<json>(std::move(event));
}

}  // namespace tessaloom::vitals
