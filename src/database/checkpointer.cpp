#include "database/checkpointer.hpp"

namespace tessaloom::database {

BackgroundCheckpointer::BackgroundCheckpointer(std::string db_path, int threshold_pages)
    : db_path_(std::move(db_path)), threshold_pages_(threshold_pages) {}

BackgroundCheckpointer::~BackgroundCheckpointer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundCheckpointer::attach(Connection& writer) { sqlite3_wal_hook(writer.raw(), &on_commit, this); }

int BackgroundCheckpointer::on_commit(void* self, sqlite3*, const char*, int pages_in_log) {
    auto* c = static_cast<BackgroundCheckpointer*>(self);
    if (pages_in_log >= c->threshold_pages_) c->request();
    return SQLITE_OK;
}

void BackgroundCheckpointer::request() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        requested_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void BackgroundCheckpointer::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !requested_ && !running_; });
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
        // A failure (the file gone, a reader holding old pages) only leaves the log longer until
        // the next request; nothing is lost.
        if (conn) sqlite3_wal_checkpoint_v2(conn->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        running_ = false;
        if (!requested_) idle_.notify_all();
    }
    running_ = false;
    idle_.notify_all();
}

}  // namespace tessaloom::database
