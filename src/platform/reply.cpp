/*
 * Funnels success, failure and forgotten calls through one send, whose atomic flag decides which
 * of them reaches the sink.
 */
#include "platform/reply.hpp"

#include "base/redact_url.hpp"

namespace tessaloom::platform {

struct Reply::State {
    std::string name;
    Sink sink;
    std::atomic<bool> answered{false};

    void send(Answer a) {
        // Exactly one caller sees false here; later answers are dropped silently, from whichever
        // thread they come.
        if (answered.exchange(true)) return;
        if (sink) sink(std::move(a));
    }
    ~State() {
        if (!answered.load()) send({false, "Command " + name + " ended without an answer"});
    }
};

Reply::Reply(std::string name, Sink sink) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->sink = std::move(sink);
}

void Reply::ok(const json& value) const { ok_json_text(dump_json(value)); }

void Reply::ok_json_text(std::string json_text) const {
    if (state_) state_->send({true, std::move(json_text)});
}

void Reply::error(std::string text) const {
    if (state_) state_->send({false, redact_url(text)});
}

// A default-made Reply has no state: it counts as answered, and answering it does nothing.
bool Reply::answered() const { return !state_ || state_->answered.load(); }

}  // namespace tessaloom::platform
