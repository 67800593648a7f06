#include "crawl/run.hpp"

#include <fmt/format.h>

#include <future>

#include "base/log.hpp"
#include "base/text.hpp"
#include "crawl/control.hpp"
#include "crawl/failure_reason.hpp"
#include "crawl/log_target.hpp"
#include "crawl/page_writer.hpp"
#include "crawl/worker.hpp"
#include "net/url_rules.hpp"
#include "net/user_agents.hpp"
#include "runtime/allocator.hpp"
#include "runtime/pool.hpp"

namespace tessaloom::crawl {
namespace {

using namespace std::chrono_literals;

constexpr auto kWaitTick = 50ms;

struct TaskChoice {
    std::int64_t task_id = 0;
    bool resumed = false;
    std::unordered_set<std::string> stored_urls;
    std::vector<CrawlJob> resume_jobs;
};

// What a continued task has: the keys of its stored pages, the pages stored without an answer
// (fetched again: the site or its robots.txt may have been down only for a while), and the links
// of the stored pages that lead to pages not stored yet, each once, from the first page that has
// it. Their depth is not stored; they count as one step from the start. A part that cannot be read
// fails the whole read: a crawl continued from part of what is stored would miss the rest and
// could still end as complete.
database::DbResult<void> read_stored_pages(database::Connection& conn, TaskChoice& choice) {
    if (auto r = database::for_each_task_page(conn, choice.task_id, false,
                                              [&](const std::string& url, const std::string&) {
                                                  choice.stored_urls.insert(net::page_key(url));
                                              });
        !r)
        return r;
    std::unordered_set<std::string> queued;
    auto failed = database::failed_task_pages(conn, choice.task_id);
    if (!failed) return database::fail(failed.error());
    for (auto& [url, parent] : *failed) {
        std::string key = net::page_key(url);
        choice.stored_urls.erase(key);
        if (!queued.insert(std::move(key)).second) continue;
        choice.resume_jobs.push_back(
            CrawlJob{.url = url, .depth = 1, .parent = std::make_shared<const std::string>(std::move(parent))});
    }
    std::string unreadable;  // the first page whose stored links are not a list
    auto links = database::for_each_task_page(
        conn, choice.task_id, true, [&](const std::string& url, const std::string& stored) {
            const json list = json::parse(stored, nullptr, false);
            if (!list.is_array()) {
                if (unreadable.empty()) unreadable = url;
                return;
            }
            std::shared_ptr<const std::string> parent;  // one text for every job found on the page
            for (const auto& item : list) {
                if (!item.is_string()) continue;
                const auto& link = item.get_ref<const std::string&>();
                if (net::is_non_page_resource(link)) continue;
                std::string key = net::page_key(link);
                if (choice.stored_urls.contains(key) || !queued.insert(std::move(key)).second) continue;
                if (!parent) parent = std::make_shared<const std::string>(url);
                choice.resume_jobs.push_back(CrawlJob{.url = link, .depth = 1, .parent = parent});
            }
        });
    if (!links) return links;
    if (!unreadable.empty())
        return database::fail("the stored links of " + unreadable + " are not a list");
    return {};
}

// Why storage failed, as a clause of a sentence: the program's words for a full disk, a file that
// cannot be written and a damaged file, SQLite's otherwise.
std::string storage_reason(const database::Failure& failure, bool en) {
    switch (failure.kind) {
        case database::FailureKind::full: return en ? "the disk is full" : "磁盘已满";
        case database::FailureKind::read_only: return en ? "the database is read-only" : "数据库为只读";
        case database::FailureKind::corrupt: return en ? "the database file is damaged" : "数据库文件已损坏";
        default: return failure.text;
    }
}

// The answer of a Continue that could not read what the task has stored: nothing was fetched.
std::string stored_pages_unreadable_text(const database::Failure& failure, bool en) {
    const std::string reason = storage_reason(failure, en);
    return en ? fmt::format("The stored pages of this crawl could not be read ({}), so it was not continued. Nothing "
                            "was fetched and nothing was changed.",
                            reason)
              : fmt::format("无法读取此次抓取已保存的页面（{}），因此没有继续抓取。未抓取任何页面，也未做任何更改。", reason);
}

// The answer of a crawl whose task could not be marked as running: nothing was fetched.
std::string task_not_recorded_text(const database::Failure& failure, bool en) {
    const std::string reason = storage_reason(failure, en);
    return en ? fmt::format("The crawl could not be started: its task could not be stored ({}).", reason)
              : fmt::format("无法开始抓取：无法保存抓取任务（{}）。", reason);
}

// The answer of a crawl that ran but whose end could not be stored: its pages are stored, and the
// task shows as stopped short.
std::string end_not_recorded_text(const std::string& reason, bool en) {
    return en ? fmt::format("The crawl ended, but its end could not be stored ({}): it shows as stopped short, and "
                            "Continue completes it.",
                            reason)
              : fmt::format("抓取已结束，但无法保存其结束状态（{}）：它将显示为未完成，点击“继续”即可完成。", reason);
}

// The answer of a crawl whose start page robots.txt does not allow: nothing could be fetched.
std::string start_disallowed_text(bool en) {
    return en ? "The site's robots.txt does not allow crawling the start page, so nothing was crawled."
              : "网站的 robots.txt 不允许抓取起始页面，因此未抓取任何页面。";
}

// Picks the task the pages go into, holding the main connection for the whole choice. Only an
// explicit resume goes on with an earlier task; any other start is a fresh crawl in a new task,
// so re-auditing a site that changed never answers with what an older crawl saw. A task named for
// Continue whose stored pages cannot be read is not continued (nor replaced by a new one).
Result<TaskChoice> choose_task(database::Connection& conn, const database::DbState& db,
                               std::optional<std::int64_t> resume_task_id, const std::string& start_url,
                               const std::optional<std::string>& locale, bool en) {
    TaskChoice choice;
    if (resume_task_id) {
        auto exists = database::task_exists(conn, *resume_task_id);
        if (!exists) return fail(stored_pages_unreadable_text(exists.error(), en));
        if (*exists) {
            choice.task_id = *resume_task_id;
            choice.resumed = true;
            if (auto read = read_stored_pages(conn, choice); !read)
                return fail(stored_pages_unreadable_text(read.error(), en));
            return choice;
        }
    }
    auto created = database::insert_task(conn, start_url);
    if (!created) {
        const auto kind = created.error().kind;
        if (kind == database::FailureKind::full || kind == database::FailureKind::read_only ||
            kind == database::FailureKind::corrupt)
            return fail(db.failure_text(created.error(), locale));
        return fail("创建任务失败: " + created.error().text);
    }
    choice.task_id = *created;
    return choice;
}

// The answer of a crawl that could not store all it fetched: how many pages are missing and that
// Continue fetches them (they are not stored, so the continued crawl finds them again).
std::string lost_pages_text(std::uint64_t pages, const database::Failure& failure, bool en) {
    if (failure.kind == database::FailureKind::full)
        return en ? fmt::format("The disk is full: {} pages could not be stored and the crawl stopped. Free some space, "
                                "then press Continue to fetch them.",
                                pages)
                  : fmt::format("磁盘已满：{} 个页面未能保存，抓取已停止。请释放磁盘空间，然后点击“继续”抓取这些页面。", pages);
    const std::string reason = storage_reason(failure, en);
    return en ? fmt::format("{} pages could not be stored ({}) and the crawl stopped. Press Continue to fetch them "
                            "once storage works again.",
                            pages, reason)
              : fmt::format("{} 个页面未能保存（{}），抓取已停止。存储恢复后点击“继续”抓取这些页面。", pages, reason);
}

// The answer of a continued crawl whose start page could not be fetched: nothing else was.
std::string start_failed_text(const std::string& reason, bool en) {
    return en ? fmt::format("The start page could not be fetched ({}). Nothing else was fetched and the crawl is not "
                            "complete: press Continue again once the site is up.",
                            reason)
              : fmt::format("无法抓取起始页面（{}）。未抓取其他页面，抓取尚未完成：请在网站恢复后再次点击“继续”。", reason);
}

// Every event of a crawl names the crawl's task, so that the window takes in the events of the
// crawl it started and leaves those of one it cancelled (whose last pages may still be arriving).
CrawlServices with_task_in_events(const CrawlServices& given, std::int64_t task_id) {
    CrawlServices services = given;
    if (!given.emit) return services;
    services.emit = [emit = given.emit, task_id](std::string_view event, const json& payload) {
        if (!payload.is_object() || payload.contains("task_id")) return emit(event, payload);
        json stamped = payload;
        stamped["task_id"] = task_id;
        emit(event, stamped);
    };
    return services;
}

// A crawl's addresses (the known ones, and on cancel the jobs left in the queues) can take
// hundreds of megabytes; once every task has ended they are freed here, and the freed memory
// handed back to the system, rather than kept by the heaps of threads that crawl no more. A
// small crawl's few kilobytes are left to the heaps: handing memory back walks every heap.
void release_crawl_memory(std::shared_ptr<CrawlShared> shared,
                          std::vector<std::shared_ptr<runtime::Channel<CrawlJob>>>& queues) {
    const bool large = shared->visited.size() >= 1000;
    for (auto& q : queues)
        while (q->try_recv()) {
        }
    while (shared->frontier.try_recv()) {
    }
    {
        std::lock_guard lock(shared->visited_mutex);
        std::unordered_set<std::string>().swap(shared->visited);
        std::unordered_map<std::string, std::string>().swap(shared->redirects);
        shared->traps = TrapGuard{};
    }
    shared.reset();
    if (large) runtime::release_free_memory();
}

template <class T>
void wait_quietly(std::future<T>& f) {
    try {
        f.get();
    } catch (...) {
        // A task that ended by a fault is passed over: its jobs are lost, the crawl is not.
    }
}

}  // namespace

void crawl_dispatcher(runtime::Channel<CrawlJob>& frontier,
                      const std::vector<std::shared_ptr<runtime::Channel<CrawlJob>>>& worker_queues) {
    std::size_t next = 0;
    while (auto job = frontier.recv()) {
        worker_queues[next % worker_queues.size()]->send(std::move(*job));  // a closed queue drops it
        ++next;
    }
}

Result<std::shared_ptr<ResultStore>> run_crawl(const CrawlServices& given, CrawlSettings settings) {
    const bool en = english_locale(settings.locale);

    // The command registered the control when the call arrived; a crawl started without one is
    // reached by what arrives from now on.
    const std::shared_ptr<CrawlControl> control = given.control ? given.control : register_crawl();
    const std::optional<std::string> locale = settings.locale;

    TaskChoice task;
    {
        // In English the crawl has a spelling of its own for this text.
        const std::string no_database(en ? "Database not initialized" : database::kNotInitialisedText);
        if (!given.db) return fail(no_database);
        auto conn = given.db->conn();
        if (!conn) return fail(given.db->damaged() ? given.db->unavailable_text(locale) : no_database);
        // Cancelled before it began: no task is made, and the answer has no pages.
        if (control->cancelled.load()) return std::make_shared<ResultStore>(given.answer_records);
        auto chosen = choose_task(*conn, *given.db, settings.resume_task_id, settings.start_url, locale, en);
        if (!chosen) return fail(chosen.error());
        task = std::move(*chosen);
        // Until this crawl ends with nothing left to fetch, the task says it stopped short: a
        // kill, a power cut or a cancel leaves it so, and the history offers to continue it. A
        // task that cannot say so is not crawled: it could look complete when it is not.
        if (auto marked = database::set_task_finished(*conn, task.task_id, false); !marked) {
            log::error(kLogTarget, "crawl not started, task {} could not be marked as running: {}", task.task_id,
                       marked.error());
            return fail(task_not_recorded_text(marked.error(), en));
        }
    }
    settings.task_id = task.task_id;
    const CrawlServices services = with_task_in_events(given, task.task_id);

    print_stdout_line(fmt::format("DEBUG: crawl_url called with url: {}, max_depth: {}, max_pages: {}",
                                  settings.start_url, settings.max_depth, settings.max_pages));
    log::debug(kLogTarget, "crawl_url concurrency: {}", settings.concurrency);
    log::debug(kLogTarget, "use_js_render: {}", settings.use_js_render);
    log::debug(kLogTarget, "render_mode: {}", render_mode_name(settings.render_mode));

    auto client = net::Client::build({.user_agent = std::string(kDefaultUserAgent),
                                      .connect_timeout = kConnectTimeout,
                                      .timeout = services.request_timeout,
                                      .max_body_bytes = kMaxPageBytes,
                                      .max_idle_connections = static_cast<long>(std::min<std::size_t>(settings.concurrency, 64))});
    if (!client) return fail("Failed to build client: " + client.error());

    auto [site_root, site_twin] = net::site_prefixes(settings.start_url);
    log::debug(kLogTarget, "domain roots: {} | {}", site_root, site_twin);
    log::info(kLogTarget, "{}", describe_trap_limits(TrapLimits{}));

    auto shared = std::make_shared<CrawlShared>(std::move(*client), site_root, site_twin);
    shared->control = control;
    // A continued crawl knows its stored pages, so they are not fetched again; the jobs that were
    // queued when it stopped are gone, and they are the stored pages' links to pages not stored.
    shared->stored_urls = std::move(task.stored_urls);
    shared->visited.insert(shared->stored_urls.begin(), shared->stored_urls.end());
    shared->visited.insert(net::page_key(settings.start_url));
    for (auto& job : task.resume_jobs) {
        if (!shared->visited.insert(net::page_key(job.url)).second || shared->traps.refuse(job.url)) continue;
        shared->resume_jobs.push_back(std::move(job));
    }
    shared->frontier_limit = services.frontier_bytes;
    shared->results = std::make_shared<ResultStore>(services.answer_records);
    shared->results->set_task_id(task.task_id);

    // A page that could not be stored stops the crawl: every page fetched after it would be lost
    // the same way (a full disk), and the task must not look complete.
    PagesLostFn on_lost = [weak = std::weak_ptr<CrawlShared>(shared)](std::size_t pages,
                                                                      const database::Failure& error) {
        auto crawl = weak.lock();
        if (!crawl) return;
        {
            std::lock_guard lock(crawl->outcome_mutex);
            if (crawl->lost_pages.load() == 0) crawl->storage_error = error;
        }
        crawl->lost_pages.fetch_add(pages);
        crawl->control->cancel();
        crawl->notify();
    };
    auto writer = runtime::spawn_with_future([services, shared, on_lost] {
        try {
            page_writer(services, shared->page_records, on_lost);
        } catch (const std::exception& e) {
            // Workers must not wait forever at a hand-off nobody takes: their records are dropped.
            shared->page_records.close();
            log::error(kLogTarget, "page writer stopped: {}", e.what());
        }
    });

    // The start page is also known without its trailing slashes, so a link back to it is not
    // fetched and reported a second time.
    shared->visited.insert(net::page_key(settings.start_url));
    shared->enqueue(CrawlJob{.url = settings.start_url, .depth = 0});
    if (services.emit) services.emit("crawl-progress", progress_payload(0, 1, settings.start_url));

    std::vector<std::shared_ptr<runtime::Channel<CrawlJob>>> queues;
    std::vector<std::future<void>> workers;
    for (std::size_t i = 0; i < settings.concurrency; ++i) {
        auto queue = std::make_shared<runtime::Channel<CrawlJob>>();
        queues.push_back(queue);
        WorkerContext context{.index = i,
                              .user_agent = std::string(net::user_agent_at(i)),
                              .queue = queue,
                              .shared = shared,
                              .settings = settings,
                              .services = services};
        // Workers parse and audit every page: with the cores all theirs the window would wait.
        workers.push_back(runtime::spawn_background_with_future([context = std::move(context)] { crawl_worker(context); }));
    }
    auto dispatcher = runtime::spawn_with_future([shared, queues] { crawl_dispatcher(shared->frontier, queues); });

    bool drained = false;
    {
        std::unique_lock lock(shared->wake_mutex);
        while (!control->cancelled.load() && shared->outstanding.load() != 0 &&
               !(shared->crawled.load() >= settings.max_pages && shared->in_flight.load() == 0)) {
            shared->wake.wait_for(lock, kWaitTick);
        }
        // Cancelled or stopped at the page limit, jobs may be left: only an empty frontier with
        // nothing in hand, after the start page answered, is the end of the site; a crawl whose
        // waiting addresses outgrew their memory is not.
        drained = !control->cancelled.load() && shared->outstanding.load() == 0 && shared->start_reached.load() &&
                  !shared->frontier_full.load();
    }

    shared->frontier.close();
    for (auto& q : queues) q->close();
    for (auto& w : workers) wait_quietly(w);
    wait_quietly(dispatcher);
    shared->page_records.close();
    wait_quietly(writer);

    auto results = shared->results;
    const auto lost = shared->lost_pages.load();
    const bool start_reached = shared->start_reached.load();
    const bool start_disallowed = shared->start_disallowed.load();
    std::string start_failure;
    database::Failure storage_error;
    {
        std::lock_guard lock(shared->outcome_mutex);
        storage_error = shared->storage_error;
        start_failure = shared->start_failure;
    }
    release_crawl_memory(std::move(shared), queues);
    std::size_t count = results->size();
    if (services.emit) services.emit("crawl-progress", progress_payload(count, 0, ""));
    log::debug(kLogTarget, "crawl_url completed, crawled {} pages", count);

    // The task's end: finished only when nothing is left to fetch and every page is stored; the
    // page count in any case. Neither is passed over when it cannot be stored.
    std::string end_failure;
    if (auto conn = services.db->conn()) {
        if (drained && lost == 0) {
            if (auto r = database::set_task_finished(*conn, settings.task_id, true); !r)
                end_failure = storage_reason(r.error(), en);
        }
        if (auto r = database::refresh_task_page_count(*conn, settings.task_id); !r && end_failure.empty())
            end_failure = storage_reason(r.error(), en);
    } else {
        end_failure = services.db->damaged() ? storage_reason({database::FailureKind::corrupt, ""}, en)
                                             : (en ? "the database could not be opened" : "无法打开数据库");
    }
    if (lost > 0) {
        log::error(kLogTarget, "crawl stopped: {} pages could not be stored: {}", lost, storage_error);
        return fail(lost_pages_text(lost, storage_error, en));
    }
    if (!end_failure.empty()) {
        log::error(kLogTarget, "the end of the crawl of task {} could not be stored: {}", settings.task_id, end_failure);
        return fail(end_not_recorded_text(end_failure, en));
    }
    if (!start_reached && start_disallowed) return fail(start_disallowed_text(en));
    if (task.resumed && !start_reached && !start_failure.empty()) return fail(start_failed_text(start_failure, en));
    return results;
}

}  // namespace tessaloom::crawl
