#include "app/dispatcher.hpp"

#include <deque>
#include <functional>
#include <mutex>

#include "runtime/arrival.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::app {

std::string describe_json_value(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        case json::value_t::string: return "string " + dump_json(v);
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string argument_error(std::string_view key, std::string_view command, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

namespace {

// The calls of ordered commands not yet run, drained by at most one task at a time.
struct OrderedLane {
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    bool draining = false;
};

void run_in_order(std::function<void()> job) {
    static OrderedLane lane;
    {
        std::lock_guard lock(lane.mutex);
        lane.waiting.push_back(std::move(job));
        if (lane.draining) return;
        lane.draining = true;
    }
    runtime::spawn([] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(lane.mutex);
                if (lane.waiting.empty()) {
                    lane.draining = false;
                    return;
                }
                next = std::move(lane.waiting.front());
                lane.waiting.pop_front();
            }
            next();
        }
    });
}

}  // namespace

void dispatch(const CommandEntry& entry, const platform::AppHandle& app, platform::Call& call) {
    if (entry.kind == CommandKind::sync) {
        entry.glue(app, call);
        return;
    }
    auto job = [glue = entry.glue, app, call = std::move(call)]() mutable { glue(app, call); };
    if (entry.kind == CommandKind::ordered)
        run_in_order(std::move(job));
    else
        runtime::spawn(std::move(job));
}

bool invoke_handler(const platform::AppHandle& app, platform::Call& call, std::span<const CommandEntry> extra) {
    // Numbered here, on the thread the page's calls arrive on, before any of them runs.
    call.arrival = runtime::next_arrival();
    const CommandEntry* entry = find_command(call.name);
    if (!entry) {
        for (const auto& e : extra)
            if (e.name == call.name) entry = &e;
    }
    if (!entry) return false;
    dispatch(*entry, app, call);
    return true;
}

}  // namespace tessaloom::app
