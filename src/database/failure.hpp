#pragma once
// A failure of the database: what kind it is, from SQLite's result code, and SQLite's own
// description of it. Callers tell a full disk from a file that cannot be written or a damaged file
// by the kind, never by the words, and show or log the text.
//
//   auto done = delete_task(*conn, id);
//   if (!done && done.error().kind == FailureKind::read_only) return fail(read_only_text(locale));
//
// A Failure passes for the program's one error text where a caller only hands the text on, so
// `return fail(r.error());` works in a function that returns Result<T> as in one that returns
// DbResult<T> (which keeps the kind).
#include <fmt/format.h>

#include <concepts>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::database {

enum class FailureKind {
    full,       // the disk, or the database's page limit, is full
    read_only,  // the file, its folder or its journal cannot be written
    busy,       // another connection or program held the lock beyond the busy time-out
    corrupt,    // the file is damaged, or is not a database at all
    io,         // the system failed a read or a write, or the file could not be opened
    other,      // anything else: a constraint, a statement, a value that does not convert
};

struct Failure {
    FailureKind kind = FailureKind::other;
    std::string text;

    Failure() = default;
    Failure(FailureKind k, std::string t) : kind(k), text(std::move(t)) {}
    /// A failure of no particular kind, such as a stored value that does not convert.
    Failure(std::string t) : text(std::move(t)) {}  // implicit: `return fail("...")` in a query
    operator std::string() const { return text; }   // implicit: handed on as an error text

    friend bool operator==(const Failure& a, const Failure& b) { return a.kind == b.kind && a.text == b.text; }
    template <class S>
        requires(!std::same_as<S, Failure> && std::convertible_to<const S&, std::string_view>)
    friend bool operator==(const Failure& a, const S& text) {
        return a.text == std::string_view(text);
    }
    friend std::ostream& operator<<(std::ostream& os, const Failure& f) { return os << f.text; }
};

/// The kind of a SQLite result code (primary or extended).
FailureKind failure_kind(int sqlite_code);

/// A value of the database, or how the database failed.
template <class T>
using DbResult = std::expected<T, Failure>;

/// Passes a failure on with its kind: `return fail(st.error());` in a query keeps what SQLite said.
using tessaloom::fail;
inline std::unexpected<Failure> fail(Failure f) { return std::unexpected<Failure>(std::move(f)); }

}  // namespace tessaloom::database

template <>
struct fmt::formatter<tessaloom::database::Failure> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const tessaloom::database::Failure& f, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(f.text, ctx);
    }
};
