#pragma once
// The command dispatcher and the glue every command follows.
//
// A command is one registry entry (command_registry.cpp): its name, its kind and its glue. The glue
// reads the parameters in order (arguments by camelCase key, the application handle, shared
// state), stops at the first argument error, runs the body and answers. Bodies are plain
// functions returning Result<T>; T is converted to JSON (void answers null).
//
//   {"open_url", CommandKind::sync, &glue<&open_url, Required<"url", std::string>>},
//   {"fetch_text", CommandKind::async, &glue<&fetch_text, Required<"url", std::string>>},
//
// Synchronous commands run on the main thread; asynchronous ones as tasks on the shared runtime.
#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/args.hpp"
#include "platform/app.hpp"

namespace tessaloom::app {

/// sync: on the main thread, before dispatch returns. async: each call a task of its own on the
/// shared runtime. ordered: a task too, but one call at a time in the order the calls arrived,
/// for commands whose effects must land in the order the interface sent them (pause, then resume).
enum class CommandKind { sync, async, ordered };

using CommandGlue = void (*)(const platform::AppHandle& app, platform::Call& call);

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    CommandGlue glue;
};

/// Every command name is this long or shorter/longer: anything else matches nothing at once.
inline constexpr std::size_t kMinCommandName = 8;
inline constexpr std::size_t kMaxCommandName = 26;

/// A key as a template argument: Required<"url", std::string>.
template <std::size_t N>
struct Key {
    char text[N]{};
    constexpr Key(const char (&k)[N]) { std::copy_n(k, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <Key K, class T>
struct Required {
    using value_type = T;
    static Result<T> read(const platform::AppHandle&, const platform::Call& call) {
        return read_required<T>(call.args, K.view(), call.name);
    }
};

template <Key K, class T>
struct Optional {
    using value_type = std::optional<T>;
    static Result<value_type> read(const platform::AppHandle&, const platform::Call& call) {
        return read_optional<T>(call.args, K.view(), call.name);
    }
};

/// A whole record read by its field table (R::fields(), see base/fields.hpp), member by member in
/// the table's order, each as Required or Optional reads it.
template <class R>
struct Fields {
    using value_type = R;
    static Result<R> read(const platform::AppHandle&, const platform::Call& call) {
        return read_fields<R>(call.args, call.name);
    }
};

/// The application handle (key `app`; never read from the arguments).
struct AppParam {
    using value_type = platform::AppHandle;
    static Result<value_type> read(const platform::AppHandle& app, const platform::Call&) { return app; }
};

/// Where the call stands in the order the page's calls arrived (key `arrival`; never read from the
/// arguments): a later number arrived later, whichever task runs first.
struct ArrivalParam {
    using value_type = std::uint64_t;
    static Result<value_type> read(const platform::AppHandle&, const platform::Call& call) { return call.arrival; }
};

/// Shared state registered with AppHandle::manage (key `state`; e.g. the database state).
template <class S>
struct StateParam {
    using value_type = std::shared_ptr<S>;
    static Result<value_type> read(const platform::AppHandle& app, const platform::Call& call) {
        auto s = app.state<S>();
        if (!s) return fail("command " + call.name + " needs shared state that is not registered");
        return s;
    }
};

/// Sends a body's result as the call's answer.
template <class R>
void answer(const platform::Reply& reply, Result<R>&& result) {
    if (!result) {
        reply.error(std::move(result.error()));
    } else if constexpr (std::is_void_v<R>) {
        reply.ok(nullptr);
    } else if constexpr (std::is_same_v<R, JsonText>) {
        reply.ok_json_text(std::move(result->text));
    } else {
        reply.ok(json(std::move(*result)));
    }
}

template <auto Body, class... Params, std::size_t... I>
void run_glue(const platform::AppHandle& app, platform::Call& call, std::index_sequence<I...>) {
    std::tuple<std::optional<typename Params::value_type>...> values;
    bool failed = false;
    [[maybe_unused]] auto read_one = [&]<std::size_t J, class P>() {
        if (failed) return;
        auto r = P::read(app, call);
        if (!r) {
            call.reply.error(std::move(r.error()));
            failed = true;
            return;
        }
        std::get<J>(values).emplace(std::move(*r));
    };
    (read_one.template operator()<I, Params>(), ...);
    if (failed) return;
    answer(call.reply, Body(std::move(*std::get<I>(values))...));
}

/// The glue of one command: parameters in order, then the body, then the answer. An exception
/// escaping the body becomes its error text instead of ending the process.
template <auto Body, class... Params>
void glue(const platform::AppHandle& app, platform::Call& call) {
    try {
        run_glue<Body, Params...>(app, call, std::index_sequence_for<Params...>{});
    } catch (const std::exception& e) {
        call.reply.error(e.what());
    } catch (...) {
        call.reply.error("command " + call.name + " failed");
    }
}

/// The registered commands (command_registry.cpp).
std::span<const CommandEntry> registered_commands();

/// Constant-time selection: by length, then byte comparison with the few names of that length.
/// Nothing is allocated before a match.
const CommandEntry* find_command(std::string_view name);

/// Runs a found command the way its kind asks: inline (sync) or as a runtime task (async, ordered).
void dispatch(const CommandEntry& entry, const platform::AppHandle& app, platform::Call& call);

/// The platform's invoke handler: the registry, then `extra` (test programs add commands there).
/// False for an unknown name (the platform then answers "Command <name> not found").
bool invoke_handler(const platform::AppHandle& app, platform::Call& call, std::span<const CommandEntry> extra = {});

}  // namespace tessaloom::app
