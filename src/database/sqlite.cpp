/*
 * Wraps SQLite's C handles in owning types and turns its result codes into typed failures. A
 * Connection owns the database handle and a cache of prepared statements; it lends them out as
 * Statement objects, which give them back when destroyed. A Statement is bound, stepped and read
 * with strict type checks, and must be gone before its Connection is. Transaction rolls back in
 * its destructor unless commit succeeded. Failures met while preparing or stepping also raise a
 * shared flag when they show a damaged file, provided one was set with report_damage_to.
 */
#include "database/sqlite.hpp"

#include <fmt/format.h>

#include <limits>
#include <unordered_map>

#include "base/utf8.hpp"

namespace tessaloom::database {
namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

}  // namespace

FailureKind failure_kind(int sqlite_code) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF gives 10, SQLITE_IOERR. Without the mask such codes would fall through to `other`.
    switch (sqlite_code & 0xFF) {
        case SQLITE_FULL: return FailureKind::full;
        case SQLITE_READONLY:
        case SQLITE_PERM: return FailureKind::read_only;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return FailureKind::busy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return FailureKind::corrupt;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_NOLFS:
        case SQLITE_PROTOCOL: return FailureKind::io;
        default: return FailureKind::other;
    }
}

// The failure of a call on `db` that answered `code`, reported to `damaged` when it found the
// file damaged.
static Failure failure_of(sqlite3* db, int code, std::atomic<bool>* damaged) {
    // The message belongs to the handle's latest call, so it must be fetched before anything else
    // runs on `db`. Without a handle only the general text for the code is available.
    Failure f(failure_kind(code), db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    // The flag is only ever raised here; a later success does not lower it.
    if (f.kind == FailureKind::corrupt && damaged) damaged->store(true);
    return f;
}

// ---- Statement -------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), db_(other.db_), in_use_(other.in_use_), damaged_(other.damaged_) {
    // With a null stmt_ the source's release() does nothing, so the handle is given back exactly
    // once.
    other.stmt_ = nullptr;
    other.in_use_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far must be finalised or returned to its cache before its pointers
        // are overwritten.
        release();
        stmt_ = other.stmt_;
        db_ = other.db_;
        in_use_ = other.in_use_;
        damaged_ = other.damaged_;
        other.stmt_ = nullptr;
        other.in_use_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
    if (!stmt_) return;
    if (in_use_) {
        // Back to the cache: a reset statement holds no read snapshot and no stale parameters.
        sqlite3_reset(stmt_);
        // This also drops pointers left by bind_borrowed, whose text may be gone by the next use.
        sqlite3_clear_bindings(stmt_);
        *in_use_ = false;
    } else {
        // Without an in_use_ flag the statement belongs to this object alone.
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    in_use_ = nullptr;
}

static Result<void> bind_outcome(int rc, sqlite3* db) {
    if (rc == SQLITE_OK) return ok();
    return fail(sqlite3_errmsg(db));
}

Result<void> Statement::bind(int index, std::int64_t value) {
    return bind_outcome(sqlite3_bind_int64(stmt_, index, value), db_);
}

// SQLite binds a NaN as NULL, which a NOT NULL column refuses.
Result<void> Statement::bind(int index, double value) {
    return bind_outcome(sqlite3_bind_double(stmt_, index, value), db_);
}

// Text reaches the database as valid UTF-8 only (ill-formed bytes from a scraped page become
// U+FFFD), so every row this program writes reads back under the strict text rule.
Result<void> Statement::bind(int index, std::string_view value) {
    if (!is_valid_utf8(value)) {
        const std::string valid = to_valid_utf8(value);
        // SQLITE_TRANSIENT makes SQLite copy the text now; `valid` ends with this block.
        return bind_outcome(sqlite3_bind_text64(stmt_, index, valid.data(), valid.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
                            db_);
    }
    return bind_outcome(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
                        db_);
}

// Binds without a copy, for large texts: the caller must keep `value` alive and unchanged until
// the parameter is bound again or the statement is released.
Result<void> Statement::bind_borrowed(int index, std::string_view value) {
    // Repaired text would be a temporary, so ill-formed input takes the copying path.
    if (!is_valid_utf8(value)) return bind(index, value);
    return bind_outcome(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8), db_);
}

Failure Statement::failure(int code) const { return failure_of(db_, code, damaged_); }

// True means a row is ready to read, false that the statement has finished.
DbResult<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(failure(rc));
}

DbResult<void> Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
    }
}

// The result is ignored because sqlite3_reset repeats the error of the last step, which step() has
// already reported. Parameters stay bound.
void Statement::reset() { sqlite3_reset(stmt_); }

std::string Statement::conversion_error(int column, const char* expected) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return fmt::format("invalid value in column {} ({}): expected {}, found {}", column, name ? name : "?",
                       expected, type_name(sqlite3_column_type(stmt_, column)));
}

Result<std::int64_t> Statement::int64(int column) const {
    // SQLite would quietly convert here, reading the text "abc" as 0; checking the type first
    // makes a wrong value an error instead.
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(conversion_error(column, "INTEGER"));
    return sqlite3_column_int64(stmt_, column);
}

Result<std::int32_t> Statement::int32(int column) const {
    auto v = int64(column);
    if (!v) return fail(v.error());
    // 2147483647 still passes, 2147483648 is refused rather than wrapped to a negative number.
    if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return fail(fmt::format("invalid value in column {}: {} does not fit 32 bits", column, *v));
    return static_cast<std::int32_t>(*v);
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
    // NULL is sorted out first, since int64 treats it as a wrong type.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>{};
    auto v = int64(column);
    if (!v) return fail(v.error());
    return std::optional<std::int64_t>{*v};
}

Result<double> Statement::real(int column) const {
    const int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt_, column);
    // Whole numbers are accepted too; beyond 2^53 the conversion may round.
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, column));
    return fail(conversion_error(column, "REAL"));
}

Result<std::string> Statement::text(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(conversion_error(column, "TEXT"));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The length comes from SQLite, not from a terminator, so text with a NUL inside is kept
    // whole.
    std::string_view s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    if (!is_valid_utf8(s))
        return fail(fmt::format("invalid value in column {} ({}): text is not valid UTF-8", column,
                                sqlite3_column_name(stmt_, column)));
    // Copied because SQLite's buffer lasts only until the next step, reset or finalize.
    return std::string(s);
}

// ---- Connection ------------------------------------------------------------------------------

struct Connection::State {
    sqlite3* db = nullptr;
    std::shared_ptr<std::atomic<bool>> damaged;  // set when a statement finds the file damaged
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        // True while a Statement holds `stmt`; Statement::release clears it through a pointer.
        bool in_use = false;
    };
    // Node-based: the address of each entry's `in_use` stays valid while the map grows.
    std::unordered_map<std::string, Cached> cache;

    ~State() {
        // Prepared statements go before the handle, as sqlite3_close_v2 would otherwise keep the
        // database open until the last of them is finalised.
        for (auto& [sql, entry] : cache) sqlite3_finalize(entry.stmt);
        if (db) sqlite3_close_v2(db);
    }
};

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A move passes on the State pointer, so lent statements and their in_use addresses stay valid. An
// open Transaction refers to the Connection object itself, which must therefore stay where it is.
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

DbResult<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails. Its message has to be read
        // before the close, and the close is still needed to free it.
        Failure why = failure_of(db, rc, nullptr);
        sqlite3_close_v2(db);
        return std::unexpected(std::move(why));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    auto state = std::make_unique<State>();
    state->db = db;
    return Connection(std::move(state));
}

// Runs the statements of `sql` in turn and stops at the first failure. Those before it stay in
// effect unless the caller has a transaction open.
DbResult<void> Connection::exec(std::string_view sql) {
    const char* tail = sql.data();
    const char* end = sql.data() + sql.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        if (const int rc = sqlite3_prepare_v2(state_->db, tail, static_cast<int>(end - tail), &stmt, &next);
            rc != SQLITE_OK)
            return std::unexpected(failure_of(state_->db, rc, state_->damaged.get()));
        // SQLite reports where the statement ended, and the next pass starts there. A script
        // ending in a newline after its last semicolon gets one more pass, which yields no
        // statement.
        tail = next;
        if (!stmt) continue;  // white space or a comment
        Statement st(stmt, state_->db, nullptr, state_->damaged.get());
        if (auto r = st.run(); !r) return r;
    }
    return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in `sql` is compiled; anything after it is ignored.
    if (const int rc = sqlite3_prepare_v2(state_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        rc != SQLITE_OK)
        return std::unexpected(failure_of(state_->db, rc, state_->damaged.get()));
    if (!stmt) return fail("empty statement");
    return Statement(stmt, state_->db, nullptr, state_->damaged.get());
}

DbResult<Statement> Connection::cached(std::string_view sql) {
    // The key is the exact SQL text and entries stay until the connection closes, so values belong
    // in parameters: SQL with values written into it would add an entry for each.
    auto it = state_->cache.find(std::string(sql));
    if (it == state_->cache.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (const int rc = sqlite3_prepare_v3(state_->db, sql.data(), static_cast<int>(sql.size()),
                                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            rc != SQLITE_OK)
            return std::unexpected(failure_of(state_->db, rc, state_->damaged.get()));
        if (!stmt) return fail("empty statement");
        it = state_->cache.emplace(std::string(sql), State::Cached{stmt, false}).first;
    }
    // The same SQL may be wanted while an outer loop still steps through it. Sharing the handle
    // would reset that loop, so the second user gets a statement of its own, finalised after use.
    if (it->second.in_use) return prepare(sql);
    it->second.in_use = true;
    return Statement(it->second.stmt, state_->db, &it->second.in_use, state_->damaged.get());
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(state_->db); }

std::string Connection::error_text() const { return sqlite3_errmsg(state_->db); }

// Describes the latest call on the handle, so ask before making another.
Failure Connection::last_failure() const {
    return Failure(failure_kind(sqlite3_extended_errcode(state_->db)), error_text());
}

sqlite3* Connection::raw() const { return state_->db; }

// The call answers 1 for read-only, 0 for writable and -1 for an unknown database name.
bool Connection::opened_read_only() const { return sqlite3_db_readonly(state_->db, "main") == 1; }

// Statements hold a plain pointer to the flag, so it must be set before any are lent out: those
// already out would keep pointing to the old one.
void Connection::report_damage_to(std::shared_ptr<std::atomic<bool>> flag) { state_->damaged = std::move(flag); }

// ---- Transaction -----------------------------------------------------------------------------

DbResult<Transaction> Transaction::begin(Connection& conn) {
    // IMMEDIATE takes the write lock at once (waiting up to the busy time-out), so a transaction
    // never fails half-way because another writer got in between its first read and first write.
    if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(std::move(r.error()));
    return Transaction(conn);
}

// Takes no lock until the first statement needs one; from its first read on, the transaction sees
// one snapshot.
DbResult<Transaction> Transaction::begin_deferred(Connection& conn) {
    if (auto r = conn.exec("BEGIN DEFERRED"); !r) return std::unexpected(std::move(r.error()));
    return Transaction(conn);
}

DbResult<void> Transaction::commit() {
    Connection* conn = conn_;
    auto r = conn->exec("COMMIT");
    if (!r) return r;  // the destructor rolls back
    // Cleared only after success, which turns the destructor into a no-op; commit must not be
    // called again after that.
    conn_ = nullptr;
    return {};
}

Transaction::~Transaction() {
    // SQLite may already have rolled back by itself, for instance on a full disk. Autocommit is
    // then on again and a ROLLBACK would only fail.
    if (conn_ && !sqlite3_get_autocommit(conn_->raw())) (void)conn_->exec("ROLLBACK");
}

// ---- helpers ---------------------------------------------------------------------------------

DbResult<std::int64_t> query_int64(Connection& conn, std::string_view sql, std::int64_t param) {
    auto st = conn.cached(sql);
    if (!st) return std::unexpected(std::move(st.error()));
    if (auto b = st->bind(1, param); !b) return fail(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return fail("query returned no rows");
    // A NULL result is an error: MAX over no rows fails here, while COUNT answers 0.
    return st->int64(0);
}

}  // namespace tessaloom::database
