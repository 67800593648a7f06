#pragma once
// The one error type of the program: a command body, a query or a fetch either yields its value
// or one error text, worded exactly as the user (or the interface) will see it.
#include <expected>
#include <string>
#include <utility>

namespace tessaloom {

template <class T>
using Result = std::expected<T, std::string>;

/// Shorthand for returning a failure: `return fail("打开失败: " + why);`
inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

/// A successful Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace tessaloom
