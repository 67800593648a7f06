#include "database/db_state.hpp"

#include "base/log.hpp"
#include "database/schema.hpp"

namespace tessaloom::database {
namespace {
constexpr std::string_view kLogTarget = "tessaloom::database";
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
        return slot;  // the new connection closes as `opened` goes out of scope
    }
    // The log is still copied back at the set threshold, but by the background checkpointer, so
    // the page writer's batches do not hold the main lock through the copy and its flushes.
    checkpointer_.attach(*opened);
    main_.emplace(std::move(*opened));
    set_up_ = true;
    return slot;
}

Result<Connection> DbState::open_secondary() {
    // Make sure the schema set-up has been attempted before the first use (without waiting for
    // the main connection once it has been done).
    if (!set_up_) (void)conn();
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
