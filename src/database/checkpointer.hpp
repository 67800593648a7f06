#pragma once
// Keeps the write-ahead log short without making the writer pay for it: once a commit leaves
// more than the threshold of pages in the log, a background thread with a connection of its own
// copies them back into the database file (a passive checkpoint, which never blocks readers or
// the writer). The writer that filled the log goes on at once, with its lock released sooner.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "database/sqlite.hpp"

namespace tessaloom::database {

class BackgroundCheckpointer {
public:
    BackgroundCheckpointer(std::string db_path, int threshold_pages);
    ~BackgroundCheckpointer();
    BackgroundCheckpointer(const BackgroundCheckpointer&) = delete;
    BackgroundCheckpointer& operator=(const BackgroundCheckpointer&) = delete;

    /// Replaces `writer`'s automatic checkpoint with requests to this checkpointer. The
    /// checkpointer must outlive the connection.
    void attach(Connection& writer);

    /// Blocks until no checkpoint is requested or running (tests and benchmarks).
    void wait_idle();

private:
    static int on_commit(void* self, sqlite3* db, const char* schema, int pages_in_log);
    void request();
    void run();

    std::string db_path_;
    int threshold_pages_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool requested_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;  // started on the first request
};

}  // namespace tessaloom::database
