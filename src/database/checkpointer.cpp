#include "database/checkpointer.hpp"

#include <system_error>

namespace tessaloom::database {

BackgroundCheckpointer::BackgroundCheckpointer(std::string db_path, int threshold_pages, int hard_limit_pages)
    : db_path_(std::move(db_path)), threshold_pages_(threshold_pages), hard_limit_pages_(hard_limit_pages) {}

BackgroundCheckpointer::~BackgroundCheckpointer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundCheckpointer::attach(Connection& writer) { sqlite3_wal_hook(writer.raw(), &on_commit, this); }

// Runs on the writer's thread right after its commit (the commit's locks are already released).
int BackgroundCheckpointer::on_commit(void* self, sqlite3* db, const char* schema, int pages_in_log) {
    auto* c = static_cast<BackgroundCheckpointer*>(self);
    if (pages_in_log < c->threshold_pages_) return SQLITE_OK;
    if (!c->request()) {
        // No thread to hand the copy to: do it here, as SQLite itself would.
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (pages_in_log >= c->hard_limit_pages_) c->wait_idle();
    return SQLITE_OK;
}

bool BackgroundCheckpointer::request() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        requested_ = true;
    }
    wake_.notify_one();
    return true;
}

void BackgroundCheckpointer::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (!requested_ && !running_) || stopping_; });
}

void BackgroundCheckpointer::run() {
    std::optional<Connection> conn;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stopping_; });
        if (stopping_) break;
        requested_ = false;
        running_ = true;
        lock.unlock();
        if (!conn) {
            if (auto opened = Connection::open(db_path_)) {
                (void)opened->exec("PRAGMA synchronous=NORMAL");
                conn.emplace(std::move(*opened));
            }
        }
        // A failure (the file gone, a reader still on old pages) only leaves the log longer
        // until the next request; nothing is lost.
        if (conn) sqlite3_wal_checkpoint_v2(conn->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        running_ = false;
        if (!requested_) idle_.notify_all();
    }
    running_ = false;
    requested_ = false;
    idle_.notify_all();
}

}  // namespace tessaloom::database
