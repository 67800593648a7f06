#pragma once
// The program's one shared database state: the database path and two lazily opened connections,
// each in its own slot behind its own mutex.
//
//   auto conn = db.conn();            // locks the main slot (opening and migrating on first use)
//   if (!conn) return fail(not_initialised_text(locale));
//   auto tasks = list_crawl_history(*conn);
//
// Hold a slot for one query function (the crawl's page writer: one whole batch) and drop it.
// Lock order: the read slot before the main slot; never take the read slot while holding the
// main one.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "base/localized.hpp"
#include "database/checkpointer.hpp"
#include "database/sqlite.hpp"

namespace tessaloom::database {

class DbState {
public:
    /// A locked slot. Empty when the connection could not be opened or set up; the next call
    /// tries again.
    class Slot {
    public:
        explicit operator bool() const { return connection_->has_value(); }
        Connection& operator*() const { return **connection_; }
        Connection* operator->() const { return &**connection_; }

    private:
        friend class DbState;
        Slot(std::mutex& m, std::optional<Connection>& c) : lock_(m), connection_(&c) {}
        std::unique_lock<std::mutex> lock_;
        std::optional<Connection>* connection_;
    };

    /// `db_path` is the database file as UTF-8 text; nothing is opened until first use.
    explicit DbState(std::string db_path);
    DbState(const DbState&) = delete;
    DbState& operator=(const DbState&) = delete;

    const std::string& db_path() const { return db_path_; }

    /// The main connection, opened and brought up to date (schema and migrations) on first use.
    /// A database that cannot be written (the file or its folder read-only, a damaged file the
    /// set-up cannot bring up to date) is opened read-only instead: what it holds stays readable,
    /// and every write is refused with read_only_text.
    Slot conn();

    /// Whether the database was opened read-only (opening it first if needed).
    bool read_only();

    /// The second connection, used for reading while the main one is busy with a batch.
    Slot read_conn();

    /// A connection of its own for a long job (a rebuild of thousands of rows), so that the
    /// shared ones stay free for other commands meanwhile; closed when the caller drops it.
    Result<Connection> job_conn();

    /// Waits until the write-ahead log copied back in the background has caught up (tests and
    /// benchmarks).
    void wait_for_checkpoints() { checkpointer_.wait_idle(); }

private:
    Result<Connection> open_secondary();
    Result<Connection> open_read_only() const;

    std::string db_path_;
    BackgroundCheckpointer checkpointer_;  // outlives the connections below
    std::atomic<bool> set_up_ = false;  // the main connection has opened and set up the schema once
    std::atomic<bool> read_only_ = false;  // ... and it is a read-only one
    std::mutex main_mutex_;
    std::optional<Connection> main_;
    std::mutex read_mutex_;
    std::optional<Connection> read_;
};

/// What a command says when the database cannot be opened, in Chinese ...
inline constexpr std::string_view kNotInitialisedText = "数据库未初始化";

/// ... and in the caller's language (a command's optional `locale`).
inline std::string not_initialised_text(const std::optional<std::string>& locale) {
    return pick_localized(locale.value_or(std::string(kDefaultLocale)), kNotInitialisedText,
                          "Database not initialised");
}

/// What a command that would write says when the database could only be opened read-only.
inline std::string read_only_text(const std::optional<std::string>& locale) {
    return pick_localized(locale.value_or(std::string(kDefaultLocale)), "数据库为只读，无法保存更改",
                          "The database is read-only; changes cannot be saved");
}

}  // namespace tessaloom::database
