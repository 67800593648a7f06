#include "database/db_state.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "database/schema.hpp"

namespace tessaloom::database {
namespace {
constexpr std::string_view kLogTarget = "tessaloom::database";

// Set-up failures that another try would meet again: the file or its folder cannot be written
// (no journal or shared-memory file can be made), or the file is damaged.
bool cannot_be_written(int code) {
    switch (code & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return true;
    default: return false;
    }
}
}  // namespace

// Pages in the write-ahead log after which it is copied back into the database file, and after
// which the writer waits for the copy so the log can start over (8 MiB of 4 KiB pages).
constexpr int kCheckpointPages = 50;
constexpr int kLogHardLimitPages = 2048;

DbState::DbState(std::string db_path)
    : db_path_(std::move(db_path)), checkpointer_(db_path_, kCheckpointPages, kLogHardLimitPages) {}

DbState::Slot DbState::conn() {
    Slot slot(main_mutex_, main_);
    if (main_) return slot;

    auto opened = Connection::open(db_path_);
    if (!opened) {
        log::error(kLogTarget, "无法打开数据库 {}: {}", db_path_, opened.error());
        return slot;
    }
    if (auto r = opened->exec("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON;"); !r)
        log::error(kLogTarget, "设置数据库 PRAGMA 失败: {}", r.error());
    if (auto r = init_database(*opened); !r) {
        log::error(kLogTarget, "初始化数据库失败: {}", r.error());
        const bool unwritable = cannot_be_written(sqlite3_errcode(opened->raw()));
        opened = fail(r.error());  // closed before the file is opened again
        if (!unwritable) return slot;  // retried at the next call
        auto readable = open_read_only();
        if (!readable) return slot;  // retried at the next call
        log::warn(kLogTarget, "数据库只能以只读方式打开，已保存的数据可以查看，但无法写入: {}", db_path_);
        main_.emplace(std::move(*readable));
        read_only_ = true;
        set_up_ = true;
        return slot;
    }
    // The log is still copied back at the set threshold, but by the background checkpointer, so
    // the page writer's batches do not hold the main lock through the copy and its flushes.
    checkpointer_.attach(*opened);
    main_.emplace(std::move(*opened));
    set_up_ = true;
    return slot;
}

bool DbState::read_only() {
    if (!set_up_) (void)conn();
    return read_only_;
}

// A file that cannot be written is read through SQLite's read-only mode; a database in
// write-ahead-log mode in a folder that cannot be written has no shared-memory file to coordinate
// through, and is then read as an immutable file (which nothing else is writing, since nothing can).
Result<Connection> DbState::open_read_only() const {
    std::string uri = "file:";
    for (const char c : db_path_) {
        if (c == '%' || c == '?' || c == '#') uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        else uri += c;
    }
    constexpr int kFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    std::string why;
    for (const char* mode : {"?mode=ro", "?mode=ro&immutable=1"}) {
        auto opened = Connection::open(uri + mode, kFlags);
        if (!opened) {
            why = opened.error();
            continue;
        }
        auto probe = opened->exec("SELECT COUNT(*) FROM sqlite_master");
        if (probe) return opened;
        why = probe.error();
    }
    log::error(kLogTarget, "无法以只读方式打开数据库 {}: {}", db_path_, why);
    return fail(why);
}

Result<Connection> DbState::open_secondary() {
    // Make sure the schema set-up has been attempted before the first use (without waiting for
    // the main connection once it has been done).
    if (!set_up_) (void)conn();
    if (read_only_) return open_read_only();
    auto opened = Connection::open(db_path_);
    if (!opened) return fail(opened.error());
    (void)opened->exec("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000;");
    return opened;
}

DbState::Slot DbState::read_conn() {
    Slot slot(read_mutex_, read_);
    if (read_) return slot;
    auto opened = open_secondary();
    if (!opened) {
        log::error(kLogTarget, "无法打开只读数据库 {}: {}", db_path_, opened.error());
        return slot;
    }
    read_.emplace(std::move(*opened));
    return slot;
}

Result<Connection> DbState::job_conn() {
    auto opened = open_secondary();
    if (!opened) log::error(kLogTarget, "无法打开数据库 {}: {}", db_path_, opened.error());
    return opened;
}

}  // namespace tessaloom::database
