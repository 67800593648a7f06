#pragma once
// The state of one crawl: its resolved settings, the jobs that travel through its queues, and the
// parts its command, dispatcher, workers and page writer share.
//
// Accounting: a job counts in `queued` from the moment it is sent until a worker takes it, and in
// `in_flight` from then until the worker is done with it. A worker counts a taken job in flight
// before it stops counting it as queued, and a job that queues new links counts them before it
// finishes, so the two never both read 0 while a job is anywhere. `outstanding` is their sum kept
// as one counter, which the command's wait reads in one step.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "crawl/control.hpp"
#include "crawl/crawl_args.hpp"
#include "crawl/page_parser.hpp"
#include "crawl/parse_budget.hpp"
#include "crawl/result_store.hpp"
#include "crawl/static_fetch.hpp"
#include "crawl/trap_guard.hpp"
#include "database/crawl_queries.hpp"
#include "database/db_state.hpp"
#include "net/http.hpp"
#include "net/robots.hpp"
#include "runtime/channel.hpp"

namespace tessaloom::crawl {

/// What a page record takes in memory: the record and the texts it owns.
inline std::size_t page_record_bytes(const database::CrawlPageInsert& record) {
    std::size_t bytes = sizeof record + record.html.capacity();
    for_each_field(database::kPageRowFields, [&](const auto& field) {
        if constexpr (std::is_same_v<std::decay_t<decltype(record.*field.member)>, std::string>)
            bytes += (record.*field.member).capacity();
    });
    return bytes;
}

/// One item of the frontier and of the worker queues.
struct CrawlJob {
    std::string url;
    std::uint64_t depth = 0;
    // The page the link was found on, one text shared by every job found there: a page may give
    // thousands of links, and its address may be thousands of characters long. None for the
    // start page.
    std::shared_ptr<const std::string> parent;

    const std::string& parent_url() const {
        static const std::string none;
        return parent ? *parent : none;
    }
};

/// What a rendered fetch needs to know.
struct RenderRequest {
    std::string url;
    std::string site_root;
    std::string site_twin;
    std::string user_agent;
    std::string locale;
    const std::vector<std::string>* keywords = nullptr;
    std::optional<std::uint16_t> status;  // known status: no probe
};

using RenderFn = std::function<FetchResult(const RenderRequest&)>;
using EmitFn = std::function<void(std::string_view event, const json& payload)>;

/// What a crawl uses of the world around it. The command fills it from the application; tests
/// put recorders and fakes in.
struct CrawlServices {
    /// Sends a named event to the interface; every caller ignores failures.
    EmitFn emit;
    /// The database; task choice, page batches and the final page count go through it.
    std::shared_ptr<database::DbState> db;
    /// Loads a page in a hidden rendering window.
    RenderFn render;
    /// The time one request may take, body included; tests shorten it.
    std::chrono::milliseconds request_timeout = kRequestTimeout;
    /// The time robots.txt may take to answer, and the first pause before an origin whose
    /// robots.txt could not be had is asked again (each further pause doubles); tests shorten them.
    std::chrono::milliseconds robots_timeout = kRobotsTimeout;
    std::chrono::milliseconds robots_retry_pause = kRobotsRetryPause;
    /// The most records the command's answer carries: beyond them the crawl only counts its
    /// pages (they are stored all the same).
    std::size_t answer_records = std::numeric_limits<std::size_t>::max();
    /// The memory waiting addresses may take (kFrontierBytes); tests make it small.
    std::size_t frontier_bytes = kFrontierBytes;
    /// The crawl's pause and cancel, registered when its command arrived; the crawl registers
    /// one of its own when it starts without.
    std::shared_ptr<CrawlControl> control;
};

/// robots.txt of one origin as the crawl last found it. While it cannot be had (a 5xx answer, no
/// answer in time, no connection) the origin is closed to the crawl and asked again later.
struct RobotsEntry {
    std::shared_ptr<const net::RobotsRules> rules;  // null while robots.txt cannot be had
    std::string failure;                            // why, while it cannot be had
    unsigned failures = 0;                          // attempts in a row that failed
    std::chrono::steady_clock::time_point next_try;
};

/// The state one crawl shares between its command, dispatcher, workers and writer.
struct CrawlShared {
    CrawlShared(net::Client http, std::string root, std::string twin)
        : client(std::move(http)), site_root(std::move(root)), site_twin(std::move(twin)) {}

    std::atomic<std::uint64_t> queued{0};
    std::atomic<std::uint64_t> in_flight{0};
    std::atomic<std::uint64_t> crawled{0};
    std::atomic<std::uint64_t> outstanding{0};

    std::mutex visited_mutex;
    std::unordered_set<std::string> visited;
    TrapGuard traps;  // behind visited_mutex too
    /// Where each redirect seen so far went (page key to page key), behind visited_mutex too: two
    /// linked pages that redirect to each other would otherwise each skip the other as known.
    std::unordered_map<std::string, std::string> redirects;
    std::unordered_set<std::string> stored_urls;  // read-only once the crawl runs
    /// On a continued crawl, the stored pages' links to pages not stored yet: they are queued once
    /// the start page has answered, instead of fetching every stored page again for its links.
    std::vector<CrawlJob> resume_jobs;

    /// This crawl's pause and cancel; the page writer cancels too when pages could not be stored.
    std::shared_ptr<CrawlControl> control = std::make_shared<CrawlControl>();

    /// Whether the start page answered (an answer below 500 status); only then can the crawl be
    /// complete. Why it did not, when its fetch failed (behind outcome_mutex), and whether
    /// robots.txt did not allow it.
    std::atomic<bool> start_reached{false};
    std::atomic<bool> start_disallowed{false};
    /// Pages the writer could not store, and the first storage failure (behind outcome_mutex).
    std::atomic<std::uint64_t> lost_pages{0};
    std::mutex outcome_mutex;
    std::string start_failure;
    database::Failure storage_error;

    /// The records of this run, in the order workers finished them; the command's answer.
    std::shared_ptr<ResultStore> results = std::make_shared<ResultStore>();

    std::mutex permits_mutex;
    std::unordered_map<std::string, std::shared_ptr<std::counting_semaphore<>>> host_permits;

    std::mutex robots_mutex;
    std::unordered_map<std::string, RobotsEntry> robots_cache;

    std::atomic<std::uint64_t> last_progress_ms{0};

    runtime::Channel<CrawlJob> frontier;
    /// What the queued jobs' addresses take (their texts and the jobs), against frontier_limit;
    /// once that was reached, frontier_full stays set and no further link is queued.
    std::atomic<std::size_t> frontier_bytes{0};
    std::size_t frontier_limit = kFrontierBytes;
    std::atomic<bool> frontier_full{false};
    runtime::Channel<database::CrawlPageInsert> page_records{kPageRecordCapacity, kPageRecordBytes, page_record_bytes};
    ParseBudget parse_budget;

    net::Client client;
    std::string site_root;
    std::string site_twin;

    /// Wakes the command's wait when the accounting changes.
    std::mutex wake_mutex;
    std::condition_variable wake;

    /// Sends a job to the frontier, counted as queued (dropped when the frontier is closed).
    void enqueue(CrawlJob job) {
        outstanding.fetch_add(1);
        queued.fetch_add(1);
        frontier_bytes.fetch_add(job_bytes(job));
        frontier.send(std::move(job));
    }
    /// A worker took a job: in flight first, then no longer queued.
    void job_taken(const CrawlJob& job) {
        in_flight.fetch_add(1);
        queued.fetch_sub(1);
        frontier_bytes.fetch_sub(job_bytes(job));
    }
    /// What more the queued jobs may take before frontier_limit; 0 once it was reached.
    std::size_t frontier_room() const {
        if (frontier_full.load()) return 0;
        const std::size_t used = frontier_bytes.load();
        return used < frontier_limit ? frontier_limit - used : 0;
    }
    static std::size_t job_bytes(const CrawlJob& job) { return job_bytes(job.url); }
    static std::size_t job_bytes(std::string_view url) { return sizeof(CrawlJob) + url.size(); }
    /// A worker is done with a job (finished, skipped or dropped).
    void job_done() {
        bool idle = in_flight.fetch_sub(1) == 1;
        bool empty = outstanding.fetch_sub(1) == 1;
        if (idle || empty) notify();
    }
    void notify() {
        { std::lock_guard lock(wake_mutex); }
        wake.notify_all();
    }
};

}  // namespace tessaloom::crawl
