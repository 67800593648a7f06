#include "database/db_state.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "database/schema.hpp"

namespace tessaloom::database {
namespace {
constexpr std::string_view kLogTarget = "tessaloom::database";

// Set-up failures that another try would meet again, after which the file is read read-only:
// it cannot be written (no journal or shared-memory file can be made), or it is damaged (and
// must not be written to).
bool cannot_be_written(FailureKind kind) {
    return kind == FailureKind::read_only || kind == FailureKind::io || kind == FailureKind::corrupt;
}

// Whether a write could begin: SQLite opens a file it may not write read-only without saying so,
// and a log or shared-memory file that cannot be written only shows when a write transaction
// starts. Beginning one and rolling it back writes nothing to the file.
bool accepts_writes(Connection& conn) {
    if (conn.opened_read_only()) return false;
    auto begun = conn.exec("BEGIN IMMEDIATE");
    if (begun) {
        (void)conn.exec("ROLLBACK");
        return true;
    }
    // A writer of another program holding the lock is no reason to refuse every write.
    return begun.error().kind != FailureKind::read_only;
}
}  // namespace

std::string damaged_text(const std::optional<std::string>& locale, const std::string& path) {
    return pick_localized(
        locale.value_or(std::string(kDefaultLocale)),
        fmt::format("数据库文件已损坏，无法读取：{}。程序没有改动该文件；将它移走（或换回备份）后，程序会新建数据库。", path),
        fmt::format("The database file is damaged and cannot be read: {}. The program has left it as it is; move it "
                    "away (or put a backup in its place) and the program starts a new one.",
                    path));
}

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
    opened->report_damage_to(damaged_);
    if (auto r = opened->exec("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON;"); !r)
        log::error(kLogTarget, "设置数据库 PRAGMA 失败: {}", r.error());
    if (auto r = init_database(*opened); !r) {
        log::error(kLogTarget, "初始化数据库失败: {}", r.error());
        const FailureKind kind = r.error().kind;
        if (kind == FailureKind::corrupt) damaged_->store(true);
        opened = fail(r.error());  // closed before the file is opened again
        if (!cannot_be_written(kind)) return slot;  // retried at the next call
        return open_main_read_only(std::move(slot));
    }
    if (!accepts_writes(*opened)) {
        // The connection SQLite opened reads the file as it is, log files included.
        log::warn(kLogTarget, "数据库只能以只读方式打开，已保存的数据可以查看，但无法写入: {}", db_path_);
        main_.emplace(std::move(*opened));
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

DbState::Slot DbState::open_main_read_only(Slot slot) {
    auto readable = open_read_only();
    if (!readable) return slot;  // retried at the next call
    log::warn(kLogTarget, "数据库只能以只读方式打开，已保存的数据可以查看，但无法写入: {}", db_path_);
    main_.emplace(std::move(*readable));
    read_only_ = true;
    set_up_ = true;
    return slot;
}

bool DbState::read_only() {
    if (!set_up_) (void)conn();
    return read_only_;
}

std::optional<std::string> DbState::write_refusal(const std::optional<std::string>& locale) {
    const bool refused_read_only = read_only();
    if (damaged()) return damaged_text(locale, db_path_);
    if (refused_read_only) return read_only_text(locale);
    return std::nullopt;
}

std::string DbState::unavailable_text(const std::optional<std::string>& locale) const {
    return damaged() ? damaged_text(locale, db_path_) : not_initialised_text(locale);
}

std::string DbState::failure_text(const Failure& failure, const std::optional<std::string>& locale) const {
    switch (failure.kind) {
        case FailureKind::corrupt: return damaged_text(locale, db_path_);
        case FailureKind::read_only: return read_only_text(locale);
        case FailureKind::full: return disk_full_text(locale);
        default: return failure.text;
    }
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
            why = opened.error().text;
            continue;
        }
        opened->report_damage_to(damaged_);
        auto probe = opened->exec("SELECT COUNT(*) FROM sqlite_master");
        if (probe) return std::move(*opened);
        why = probe.error().text;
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
    opened->report_damage_to(damaged_);
    (void)opened->exec("PRAGMA journal_mode=WAL; PRAGMA busy_timeout=5000;");
    return std::move(*opened);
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
