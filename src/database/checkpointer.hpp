#pragma once
// Keeps the write-ahead log short without making the writer do the copying: once a commit leaves
// more than the threshold of pages in the log, a background thread with a connection of its own
// copies them back into the database file (a passive checkpoint, which never blocks readers or
// the writer). The writer that filled the log releases its lock without waiting for the copy and
// its disk flushes.
//
// The log only starts over from its beginning when a write finds it fully copied, which a writer
// that never pauses would not allow; so once the log passes a hard limit, the committing writer
// waits for the background copy to catch up, and its next write starts the log over.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "database/sqlite.hpp"

namespace tessaloom::database {

class BackgroundCheckpointer {
public:
    BackgroundCheckpointer(std::string db_path, int threshold_pages, int hard_limit_pages);
    ~BackgroundCheckpointer();
    BackgroundCheckpointer(const BackgroundCheckpointer&) = delete;
    BackgroundCheckpointer& operator=(const BackgroundCheckpointer&) = delete;

    /// Replaces `writer`'s automatic checkpoint with this checkpointer. The checkpointer must
    /// outlive the connection.
    void attach(Connection& writer);

    /// Blocks until no checkpoint is requested or running.
    void wait_idle();

private:
    static int on_commit(void* self, sqlite3* db, const char* schema, int pages_in_log);
    /// False when no background thread could be started.
    bool request();
    void run();

    std::string db_path_;
    int threshold_pages_;
    int hard_limit_pages_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool requested_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;  // started on the first request
};

}  // namespace tessaloom::database
