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
    Slot conn();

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

    std::string db_path_;
    BackgroundCheckpointer checkpointer_;  // outlives the connections below
    std::atomic<bool> set_up_ = false;  // the main connection has opened and set up the schema once
    std::mutex main_mutex_;
    std::optional<Connection> main_;
    std::mutex read_mutex_;
    std::optional<Connection> read_;
};

/// "数据库未初始化" in the caller's language (a command's optional `locale`): what a command says
/// when the database cannot be opened.
inline std::string not_initialised_text(const std::optional<std::string>& locale) {
    return pick_localized(locale.value_or(std::string(kDefaultLocale)), "数据库未初始化", "Database not initialised");
}

}  // namespace tessaloom::database
