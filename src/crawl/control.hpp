#pragma once
// The two process-wide crawl flags. They belong to the process, not to one crawl: a pause or
// cancel reaches every running crawl, and every new crawl clears both before it starts.
#include <atomic>

namespace tessaloom::crawl {

struct CrawlControl {
    /// Workers hold their next job while this is set.
    static inline std::atomic<bool> paused{false};
    /// The crawl's wait ends and every worker drops the next job it takes.
    static inline std::atomic<bool> cancelled{false};
};

}  // namespace tessaloom::crawl
