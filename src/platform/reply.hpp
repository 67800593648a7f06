#pragma once
// The one-time answer channel of a call: a JSON value or one error text, sent exactly once.
// Copies share the call; any thread may answer. A call that every copy forgot to answer is
// answered with an error when the last copy goes, so the page's promise never hangs by mistake.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"

namespace tessaloom::platform {

struct Answer {
    bool ok = false;
    std::string text;  // ok: the value as compact JSON; else the error text
};

class Reply {
public:
    using Sink = std::function<void(Answer)>;

    Reply() = default;
    /// `sink` receives the one answer; `name` words the text of a forgotten call.
    Reply(std::string name, Sink sink);

    void ok(const json& value) const;
    void ok_json_text(std::string json_text) const;
    void error(std::string text) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaloom::platform
