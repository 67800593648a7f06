#pragma once
// The program's one shared database state: the database path and two lazily opened connections,
// each in its own slot behind its own mutex.
//
//   auto conn = db.conn();            // locks the main slot (opening and migrating on first use)
//   if (!conn) return fail(db.unavailable_text(locale));
//   auto tasks = list_crawl_history(*conn);
//   if (!tasks) return fail(db.failure_text(tasks.error(), locale));
//
// Hold a slot for one query function (the crawl's page writer: one whole batch) and drop it.
// Lock order: the read slot before the main slot; never take the read slot while holding the
// main one.
#include <atomic>
#include <memory>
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
    /// A database that cannot be written is opened read-only: SQLite itself opened the file
    /// read-only, or a write transaction cannot begin (the file, its folder, its log or its
    /// shared-memory file cannot be written), with or without the log files beside it. What it
    /// holds stays readable, and every write is refused with read_only_text. A damaged file is
    /// never written to: it is read as far as it can be, and the program says it is damaged.
    Slot conn();

    /// Whether the database was opened read-only (opening it first if needed).
    bool read_only();

    /// Whether SQLite has found the file damaged (at set-up or in any statement since).
    bool damaged() const { return damaged_->load(); }

    /// Why a command that would write may not, in the caller's language: the file is damaged or
    /// read-only. Opens the database first if needed; call it before taking a slot.
    std::optional<std::string> write_refusal(const std::optional<std::string>& locale);

    /// What a command says when a slot came back empty: the file is damaged, or the database
    /// could not be opened. Safe to call while holding the empty slot.
    std::string unavailable_text(const std::optional<std::string>& locale) const;

    /// What a command answers for a failed query: the program's own text, in the caller's
    /// language, for a damaged or read-only file and a full disk; SQLite's text otherwise.
    std::string failure_text(const Failure& failure, const std::optional<std::string>& locale) const;

    /// The second connection, used for reading while the main one is busy with a batch.
    Slot read_conn();

    /// A connection of its own for a long job (a rebuild of thousands of rows), so that the
    /// shared ones stay free for other commands meanwhile; closed when the caller drops it.
    Result<Connection> job_conn();

    /// Waits until the write-ahead log copied back in the background has caught up (tests and
    /// benchmarks).
    void wait_for_checkpoints() { checkpointer_.wait_idle(); }

private:
    Slot open_main_read_only(Slot slot);
    Result<Connection> open_secondary();
    Result<Connection> open_read_only() const;

    std::string db_path_;
    BackgroundCheckpointer checkpointer_;  // outlives the connections below
    std::atomic<bool> set_up_ = false;  // the main connection has opened and set up the schema once
    std::atomic<bool> read_only_ = false;  // ... and it is a read-only one
    // Shared with every connection opened on the file: set when one finds it damaged.
    std::shared_ptr<std::atomic<bool>> damaged_ = std::make_shared<std::atomic<bool>>(false);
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

/// What a command says when SQLite found the database file at `path` damaged.
std::string damaged_text(const std::optional<std::string>& locale, const std::string& path);

/// What a command that would write says when the disk is full.
inline std::string disk_full_text(const std::optional<std::string>& locale) {
    return pick_localized(locale.value_or(std::string(kDefaultLocale)), "磁盘已满，无法保存更改。请释放磁盘空间后重试。",
                          "The disk is full; changes cannot be saved. Free some space, then try again.");
}

}  // namespace tessaloom::database
