#pragma once
// A thin RAII layer over the SQLite C API: connections, prepared statements (fresh or cached per
// connection), positional parameters and strict column reads. Outside text only ever reaches SQL
// as a bound parameter; statement texts are constants of this module.
#include <sqlite3.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.hpp"
#include "database/failure.hpp"

namespace tessaloom::database {

/// Flags of every connection the program opens on its database: read-write, created when missing,
/// URI names accepted, and no per-connection mutex (each connection sits behind its own lock).
inline constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
inline constexpr int kBusyTimeoutMs = 5000;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are positional: index 1 is "?1". Text that is not valid UTF-8 is bound with
    // U+FFFD in place of its ill-formed bytes.
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, double value);
    Result<void> bind(int index, std::string_view value);
    /// Binds text without copying it: `value` must stay alive and unchanged until the statement
    /// has been stepped to its end or reset.
    Result<void> bind_borrowed(int index, std::string_view value);
    template <class T>
        requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, std::int64_t>)
    Result<void> bind(int index, T value) { return bind(index, static_cast<std::int64_t>(value)); }
    Result<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }

    /// Binds ?1, ?2, ... in argument order.
    template <class... A>
    Result<void> bind_all(const A&... values) {
        int index = 0;
        Result<void> r = ok();
        ((r = r ? bind(++index, values) : r), ...);
        return r;
    }

    /// One step: true when a row is ready, false when the statement has completed.
    DbResult<bool> step();
    /// Steps until the statement completes, ignoring any rows.
    DbResult<void> run();
    /// Back to the start with its bindings kept.
    void reset();

    // Column reads convert strictly: an integer field takes only an INTEGER value, a text field
    // only TEXT that is valid UTF-8; anything else (NULL included) is a conversion error.
    Result<std::int64_t> int64(int column) const;
    Result<std::int32_t> int32(int column) const;
    Result<std::optional<std::int64_t>> optional_int64(int column) const;
    /// REAL, or INTEGER taken as a float.
    Result<double> real(int column) const;
    Result<std::string> text(int column) const;

    sqlite3_stmt* raw() const { return stmt_; }

private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, sqlite3* db, bool* in_use, std::atomic<bool>* damaged)
        : stmt_(stmt), db_(db), in_use_(in_use), damaged_(damaged) {}
    void release();
    std::string conversion_error(int column, const char* expected) const;
    Failure failure(int code) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    bool* in_use_ = nullptr;  // set for a statement borrowed from the connection's cache
    std::atomic<bool>* damaged_ = nullptr;  // where a damaged file is reported, if anywhere
};

class Connection {
public:
    /// Opens `path` with `flags` and the busy time-out. The error is SQLite's own.
    static DbResult<Connection> open(const std::string& path, int flags = kOpenFlags);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    /// Runs each statement of `sql` in order, every one stepped to its end (rows are ignored);
    /// the first failure ends the batch with its error.
    DbResult<void> exec(std::string_view sql);

    /// A statement compiled for this use only, finalised when dropped.
    DbResult<Statement> prepare(std::string_view sql);

    /// A statement compiled on first use and kept for the life of the connection; it is reset
    /// and its bindings cleared when the handle is dropped. A text already borrowed (nested use)
    /// gets a fresh statement instead.
    DbResult<Statement> cached(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    /// SQLite's description of the last failure on this connection.
    std::string error_text() const;
    /// The last failure on this connection, with its kind.
    Failure last_failure() const;
    sqlite3* raw() const;

    /// Whether SQLite opened the file read-only (it does so, without an error, when the file
    /// cannot be written).
    bool opened_read_only() const;

    /// From now on, any statement of this connection that finds the file damaged sets `flag`.
    void report_damage_to(std::shared_ptr<std::atomic<bool>> flag);

private:
    struct State;
    explicit Connection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// An explicit write transaction: rolled back when dropped without a successful commit.
class Transaction {
public:
    static DbResult<Transaction> begin(Connection& conn);
    /// A transaction that takes no lock until it reads: it reads one snapshot of the database
    /// and may write temporary tables without ever holding the database's write lock.
    static DbResult<Transaction> begin_deferred(Connection& conn);
    Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    /// Commits; on failure the transaction is rolled back and the error returned.
    DbResult<void> commit();

private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
};

/// Reads every row with `read_row`; the first failure (conversion or step) fails the whole call.
template <class T, class F>
DbResult<std::vector<T>> read_rows_strict(Statement& st, F&& read_row) {
    std::vector<T> rows;
    for (;;) {
        auto more = st.step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return rows;
        Result<T> row = read_row(st);
        if (!row) return fail(row.error());
        rows.push_back(std::move(*row));
    }
}

/// Reads rows with `read_row`, skipping rows that do not convert; a failing step ends the list.
template <class T, class F>
std::vector<T> read_rows_lenient(Statement& st, F&& read_row) {
    std::vector<T> rows;
    for (;;) {
        auto more = st.step();
        if (!more || !*more) return rows;
        Result<T> row = read_row(st);
        if (row) rows.push_back(std::move(*row));
    }
}

/// Row-reading helper: moves a read value into a record field, or passes its error on.
///   if (auto r = all_ok({read_into(st.int64(0), row.id), read_into(st.text(1), row.url)}); !r) ...
template <class T>
Result<void> read_into(Result<T> value, T& field) {
    if (!value) return fail(value.error());
    field = std::move(*value);
    return ok();
}

/// The first failure among already evaluated steps, or success.
inline Result<void> all_ok(std::initializer_list<Result<void>> steps) {
    for (const auto& s : steps)
        if (!s) return s;
    return ok();
}

/// The first column of the single row of a statement (COUNT(*) and the like).
DbResult<std::int64_t> query_int64(Connection& conn, std::string_view sql, std::int64_t param);

}  // namespace tessaloom::database
