#include "crawl/worker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <random>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "crawl/control.hpp"
#include "crawl/failure_reason.hpp"
#include "crawl/fingerprint.hpp"
#include "crawl/log_target.hpp"
#include "crawl/page_writer.hpp"
#include "crawl/static_fetch.hpp"
#include "net/url_rules.hpp"

namespace tessaloom::crawl {
namespace {

using namespace std::chrono_literals;

constexpr auto kPausePoll = 200ms;

using Deadline = std::chrono::steady_clock::time_point;

// Finishes a taken job's accounting on every way out, exceptions included.
class JobGuard {
public:
    explicit JobGuard(CrawlShared& shared) : shared_(shared) {}
    ~JobGuard() { shared_.job_done(); }
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;

private:
    CrawlShared& shared_;
};

class Permit {
public:
    explicit Permit(std::shared_ptr<std::counting_semaphore<>> s) : sem_(std::move(s)) { sem_->acquire(); }
    ~Permit() { sem_->release(); }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

private:
    std::shared_ptr<std::counting_semaphore<>> sem_;
};

// A document the browser engine renders: HTML, or an answer of no stated type. Anything else
// is recorded, or dropped, as static mode does.
bool is_html(const CrawlResult& record) {
    std::string_view type = record.content_type;
    std::string media = ascii_lower(trim_unicode(type.substr(0, type.find(';'))));
    return media.empty() || media == "text/html" || media == "application/xhtml+xml";
}

std::uint64_t random_u64() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return rng();
}

class Worker {
public:
    explicit Worker(const WorkerContext& c)
        : c_(c), shared_(*c.shared), settings_(c.settings), control_(*c.shared->control) {}

    void run() {
        while (auto job = c_.queue->recv()) {
            shared_.job_taken(*job);
            log::debug(kLogTarget, "worker dequeue url={} depth={} queued={} in_flight={}", job->url,
                       job->depth, shared_.queued.load(), shared_.in_flight.load());
            JobGuard guard(shared_);
            if (shared_.crawled.load() >= settings_.max_pages) return;
            if (control_.cancelled.load()) return;
            while (control_.paused.load()) {
                std::this_thread::sleep_for(kPausePoll);
                if (control_.cancelled.load()) return;
            }
            try {
                process(*job);
            } catch (const std::exception& e) {
                log::error(kLogTarget, "worker {} gave up on {}: {}", c_.index, job->url, e.what());
            } catch (...) {
                log::error(kLogTarget, "worker {} gave up on {}", c_.index, job->url);
            }
        }
    }

private:
    std::shared_ptr<std::counting_semaphore<>> host_semaphore() {
        std::lock_guard lock(shared_.permits_mutex);
        auto& sem = shared_.host_permits[shared_.site_root];
        if (!sem) sem = std::make_shared<std::counting_semaphore<>>(static_cast<std::ptrdiff_t>(settings_.per_host));
        return sem;
    }

    // The origin's rules, or why its robots.txt cannot be had. An origin whose robots.txt failed
    // is asked again once its pause is over (a second, doubling with each failure): a job waits
    // out the pauses of the first few attempts, so a robots.txt that is briefly down costs the
    // crawl nothing; once those failed, jobs ask only when a pause is over and are otherwise
    // refused at once.
    Result<std::shared_ptr<const net::RobotsRules>> robots_rules(const std::string& origin) {
        for (unsigned asked = 0;;) {
            RobotsEntry entry;
            bool known = false;
            {
                std::lock_guard lock(shared_.robots_mutex);
                if (auto it = shared_.robots_cache.find(origin); it != shared_.robots_cache.end()) {
                    entry = it->second;
                    known = true;
                }
            }
            if (entry.rules) return entry.rules;
            const auto now = std::chrono::steady_clock::now();
            if (known && now < entry.next_try) {
                if (entry.failures > kMaxRetries || asked > kMaxRetries) return fail(entry.failure);
                std::this_thread::sleep_for(entry.next_try - now);
                continue;
            }
            ++asked;
            auto fetched = fetch_robots_rules(origin, c_.user_agent, shared_.client, c_.services.robots_timeout);
            std::chrono::milliseconds pause{};
            {
                std::lock_guard lock(shared_.robots_mutex);
                auto& stored = shared_.robots_cache[origin];
                if (fetched) {
                    stored = RobotsEntry{.rules = std::make_shared<const net::RobotsRules>(std::move(*fetched))};
                    return stored.rules;
                }
                if (stored.rules) return stored.rules;  // another worker read it meanwhile
                const unsigned failures = std::min(stored.failures + 1, 16u);
                pause = c_.services.robots_retry_pause * (1u << std::min(failures - 1, 5u));
                stored = RobotsEntry{.failure = fetched.error(),
                                     .failures = failures,
                                     .next_try = std::chrono::steady_clock::now() + pause};
            }
            log::info(kLogTarget, "robots.txt of {} could not be had ({}): its pages are not fetched for now, asked again in {} ms",
                      origin, fetched.error(), pause.count());
        }
    }

    FetchResult render(const std::string& url, std::optional<std::uint16_t> status) {
        if (!c_.services.render)
            return std::unexpected(FetchError{.kind = FetchFailure::render_window,
                                              .text = "WebView 创建失败: no window to render in",
                                              .detail = "no window to render in"});
        return c_.services.render(RenderRequest{.url = url,
                                                .site_root = shared_.site_root,
                                                .site_twin = shared_.site_twin,
                                                .user_agent = c_.user_agent,
                                                .locale = settings_.locale,
                                                .keywords = &settings_.keywords,
                                                .status = status});
    }

    // A page of an origin whose robots.txt cannot be had is not fetched; why is kept for its record.
    bool allowed_by_robots(const std::string& url) {
        auto rules = robots_rules(net::url_origin(url));
        if (!rules) {
            robots_unavailable_ = rules.error();
            log::debug(kLogTarget, "robots.txt unavailable, not fetched for now: {}", url);
            return false;
        }
        if (net::robots_is_allowed(**rules, c_.user_agent, net::url_path(url))) return true;
        log::debug(kLogTarget, "robots.txt disallowed, skip: {}", url);
        return false;
    }

    // Caller holds visited_mutex.
    bool redirects_lead_to(std::string key, const std::string& goal) const {
        for (int hop = 0; hop <= kMaxRedirects; ++hop) {
            if (key == goal) return true;
            auto next = shared_.redirects.find(key);
            if (next == shared_.redirects.end()) return false;
            key = next->second;
        }
        return false;
    }

    // A redirect target is fetched only when its own site's robots.txt allows it and no other job
    // has the page: a page reached both directly and through a redirect is recorded once.
    bool may_follow(const CrawlJob& job, const std::string& target) {
        if (!allowed_by_robots(target)) return false;
        std::string key = net::page_key(target);
        std::string from = std::exchange(hop_from_, key);
        const std::string job_key = net::page_key(job.url);
        if (key == job_key || claimed_.contains(key)) return true;
        {
            std::lock_guard lock(shared_.visited_mutex);
            shared_.redirects[std::move(from)] = key;
            if (!shared_.visited.insert(key).second) {
                // A known page whose own redirects lead back here is a loop: following it lets the
                // fetch report the loop, so the page gets a record instead of none.
                if (redirects_lead_to(key, job_key)) return true;
                log::debug(kLogTarget, "redirect to a page already known, skip: {}", target);
                return false;
            }
        }
        claimed_.insert(std::move(key));  // a retry of this job may follow it again
        return true;
    }

    // Whether the links of a page just read are followed, by what its family of pages has shown
    // so far; the page is taken into that family's record. Caller holds visited_mutex.
    bool follows_links_of(const std::string& url, std::uint64_t depth, const std::optional<seo::Fingerprint>& fingerprint,
                          const std::vector<std::pair<std::string, std::string>>& candidates) {
        if (shared_.frontier_full.load()) return false;
        const std::string family = TrapGuard::family_of(url);
        if (shared_.traps.closed(family)) return false;
        if (!fingerprint) return true;  // an answer that was no page says nothing of its family
        std::size_t fresh = 0, in_family = 0;
        for (const auto& [link, link_key] : candidates) {
            if (shared_.visited.contains(link_key)) continue;
            ++fresh;
            in_family += TrapGuard::family_of(link) == family;
        }
        const auto trap =
            shared_.traps.page_read(family, url, depth, fingerprint->simhash, fresh, in_family);
        if (!trap) return true;
        log::info(kLogTarget, "trap guard: links from pages under {} are no longer followed: {}",
                  family, *trap);
        return false;
    }

    // The addresses waiting take all the memory they may: the crawl follows no further links,
    // ends with the pages queued, and stays unfinished so that it can be continued.
    void frontier_reached(const std::string& url) {
        if (shared_.frontier_full.exchange(true)) return;
        log::warn(kLogTarget,
                  "the addresses waiting in the crawl's queue reached {:.4g} MB: links from {} and every later page "
                  "are not followed; the crawl ends with the pages queued and stays unfinished, to be continued",
                  static_cast<double>(shared_.frontier_limit) / (1 << 20), url);
    }

    FetchResult fetch_static(const CrawlJob& job, Deadline deadline) {
        return fetch_page_static(StaticFetch{.url = job.url,
                                             .site_root = shared_.site_root,
                                             .site_twin = shared_.site_twin,
                                             .user_agent = c_.user_agent,
                                             .locale = settings_.locale,
                                             .keywords = settings_.keywords,
                                             .may_follow = [this, &job](const std::string& target) {
                                                 return may_follow(job, target);
                                             },
                                             .budget = &shared_.parse_budget,
                                             .deadline = deadline},
                                 shared_.client);
    }

    // A page whose script took the window to another address is that address's page, recorded
    // only where a redirect there would be followed: robots.txt allows it and no other job has it.
    FetchResult render_page(const CrawlJob& job, const CrawlResult& found) {
        auto rendered = render(found.url, found.status_code);
        if (!rendered || rendered->skipped) return rendered;
        const std::string& ended = rendered->record.url;
        if (net::page_key(ended) != net::page_key(found.url) && !may_follow(job, ended)) {
            log::debug(kLogTarget, "script redirect {} -> {} not followed", found.url, ended);
            ParsedPage skipped;
            skipped.skipped = true;
            return skipped;
        }
        return rendered;
    }

    // The rendered modes first settle what the URL is with the static request: its failure, its
    // status, its final address after redirects and its content type are what static mode sees.
    // Only HTML is then rendered, at its final address.
    FetchResult fetch(const CrawlJob& job, Deadline deadline) {
        const RenderMode mode = settings_.render_mode;
        auto page = fetch_static(job, deadline);
        if (mode == RenderMode::static_only || !page || page->skipped || !is_html(page->record)) return page;
        const CrawlResult& found = page->record;
        if (mode == RenderMode::full) {
            // An error answer is recorded as static mode records it; only pages are rendered.
            if (found.status_code < 200 || found.status_code > 299) return page;
            return render_page(job, found);
        }
        // Hybrid: pages that came back thin are rendered.
        if (found.word_count < 200 && found.content_type.starts_with("text/html")) {
            auto rendered = render_page(job, found);
            if (rendered) return rendered;
        }
        return page;
    }

    // Only failures that another try may mend are retried: no connection or no answer, and 5xx
    // answers. A server that answered too slowly, a loop or an undecodable body fails at once.
    // The page has one deadline, the request time-out, for all its redirects, retries and the
    // pauses between them: no retry starts that the deadline would cut short, and each request
    // gets only what is left, so a slow server holds a worker for that time-out at most.
    FetchResult fetch_with_retries(const CrawlJob& job) {
        const Deadline deadline = std::chrono::steady_clock::now() + c_.services.request_timeout;
        for (unsigned attempt = 0;; ++attempt) {
            auto outcome = fetch(job, deadline);
            const bool server_error = outcome && !outcome->skipped && outcome->record.status_code >= 500;
            if (outcome && !server_error) return outcome;
            const std::string reason =
                outcome ? fmt::format("HTTP {}", outcome->record.status_code) : outcome.error().text;
            const auto delay = retry_delay(attempt + 1, random_u64());
            const bool again = attempt < kMaxRetries && (server_error || worth_retrying(outcome.error().kind)) &&
                               std::chrono::steady_clock::now() + delay < deadline;
            if (!again) {
                if (!outcome)
                    print_stdout_line(fmt::format("Error crawling {} (after {} retries): {}", job.url,
                                                  attempt, reason));
                return outcome;
            }
            log::debug(kLogTarget, "Retry {}/{} for {} after {}ms: {}", attempt + 1, kMaxRetries, job.url,
                       delay.count(), reason);
            std::this_thread::sleep_for(delay);
        }
    }

    // Emits the page, hands it to the writer and counts it.
    void output(const CrawlResult& record, std::string html,
                const std::optional<seo::Fingerprint>& fingerprint = std::nullopt) {
        if (c_.services.emit) c_.services.emit("crawl-page", page_event_payload(record, settings_.task_id));
        auto insert = database::make_page_insert(settings_.task_id, record, std::move(html));
        if (fingerprint)
            apply_fingerprint(insert, *fingerprint);
        else if (!insert.html.empty())
            apply_fingerprint(insert);
        shared_.page_records.send(std::move(insert));
        shared_.results->push(record);
        shared_.crawled.fetch_add(1);
    }

    // The start page's answer decides whether the crawl can be complete. On a continued crawl it
    // also lets the stored pages' unfetched links go out, and not before: while the site is down
    // each of them would be recorded as a failed page.
    void start_answered(const FetchResult& outcome) {
        if (!outcome || (!outcome->skipped && outcome->record.status_code >= 500)) {
            std::lock_guard lock(shared_.outcome_mutex);
            shared_.start_failure = outcome ? fmt::format("HTTP {}", outcome->record.status_code)
                                            : failure_reason(outcome.error(), settings_.locale);
            return;
        }
        shared_.start_reached.store(true);
        for (auto& resumed : std::exchange(shared_.resume_jobs, {})) shared_.enqueue(std::move(resumed));
    }

    void record_failure(const CrawlJob& job, std::string reason) {
        CrawlResult failed;
        failed.url = job.url;
        failed.parent_url = job.parent_url();
        failed.error = std::move(reason);
        if (!shared_.stored_urls.contains(net::page_key(job.url)))
            output(failed, {});
        emit_crawl_progress(c_.services.emit, *shared_.results, shared_.queued, shared_.last_progress_ms, job.url);
    }

    void process(const CrawlJob& job) {
        Permit permit(host_semaphore());

        robots_unavailable_.clear();
        if (!allowed_by_robots(job.url)) {
            std::string unavailable = robots_unavailable_.empty()
                                          ? std::string()
                                          : robots_unavailable_reason(robots_unavailable_, settings_.locale);
            if (job.depth == 0) {
                std::lock_guard lock(shared_.outcome_mutex);
                shared_.start_failure = !unavailable.empty()              ? unavailable
                                        : english_locale(settings_.locale) ? "robots.txt does not allow it"
                                                                           : "robots.txt 不允许抓取";
                if (unavailable.empty()) shared_.start_disallowed.store(true);
            }
            if (!unavailable.empty()) record_failure(job, std::move(unavailable));
            return;
        }

        claimed_.clear();
        hop_from_ = net::page_key(job.url);
        auto outcome = fetch_with_retries(job);
        if (job.depth == 0) start_answered(outcome);
        if (!outcome) {
            record_failure(job, failure_reason(outcome.error(), settings_.locale));
            return;
        }

        if (outcome->skipped) {
            // A redirect to an origin whose robots.txt cannot be had ends the page as well.
            if (!robots_unavailable_.empty())
                record_failure(job, robots_unavailable_reason(robots_unavailable_, settings_.locale));
            return;
        }
        CrawlResult& record = outcome->record;
        record.parent_url = job.parent_url();
        if (!net::classify_content_type(record.content_type)) return;

        std::string key = net::page_key(record.url);
        if (!shared_.stored_urls.contains(key)) output(record, std::move(outcome->html), outcome->fingerprint);

        // The link is fetched as the page wrote it; its key only tells whether the page is known
        // already. Keys are made before the lock that every worker takes for each page.
        std::vector<std::pair<std::string, std::string>> candidates;  // link, key
        if (job.depth < settings_.max_depth) {
            // The record went out above: its links are taken, not copied.
            candidates.reserve(record.internal_links.size());
            for (auto& link : record.internal_links)
                if (!net::is_non_page_resource(link)) {
                    std::string link_key = net::page_key(link);
                    candidates.emplace_back(std::move(link), std::move(link_key));
                }
        }
        std::vector<std::string> new_links;
        {
            std::lock_guard lock(shared_.visited_mutex);
            shared_.visited.insert(key);
            if (!follows_links_of(record.url, job.depth, outcome->fingerprint, candidates)) candidates.clear();
            // Other workers' links of this moment are not queued yet: the frontier may pass its
            // bound by what one page per worker adds, no more.
            std::size_t room = shared_.frontier_room();
            for (auto& [link, link_key] : candidates) {
                if (shared_.visited.contains(link_key)) continue;
                if (CrawlShared::job_bytes(link) > room) {
                    frontier_reached(record.url);
                    break;
                }
                room -= CrawlShared::job_bytes(link);
                shared_.visited.insert(std::move(link_key));
                if (auto trap = shared_.traps.refuse(link)) {
                    if (shared_.traps.first_report(*trap))
                        log::info(kLogTarget, "trap guard: skip {} ({}); further links like it are skipped silently",
                                  link, *trap);
                    continue;
                }
                new_links.push_back(std::move(link));
            }
        }
        if (shared_.crawled.load() < settings_.max_pages && !new_links.empty()) {
            const auto parent = std::make_shared<const std::string>(record.url);
            for (auto& link : new_links)
                shared_.enqueue(CrawlJob{.url = std::move(link), .depth = job.depth + 1, .parent = parent});
        }

        emit_crawl_progress(c_.services.emit, *shared_.results, shared_.queued, shared_.last_progress_ms, job.url);
        log::debug(kLogTarget, "worker finished url={} results={} queued={} in_flight={}", job.url,
                   shared_.crawled.load(), shared_.queued.load(), shared_.in_flight.load() - 1);
    }

    const WorkerContext& c_;
    CrawlShared& shared_;
    const CrawlSettings& settings_;
    CrawlControl& control_;
    std::unordered_set<std::string> claimed_;  // pages the current job's redirects took over
    std::string hop_from_;                     // page key the current job's next redirect leaves
    std::string robots_unavailable_;           // why robots.txt stopped the current job, if it did
};

}  // namespace

std::chrono::milliseconds retry_delay(unsigned attempt, std::uint64_t random) {
    std::uint64_t base = 800ull << (attempt - 1);
    return std::chrono::milliseconds(base + random % (base / 2 + 1));
}

Result<net::RobotsRules> fetch_robots_rules(std::string_view origin, std::string_view user_agent,
                                            const net::Client& client, std::chrono::milliseconds timeout) {
    auto response = client.send({.url = std::string(origin) + "/robots.txt",
                                 .user_agent = std::string(user_agent),
                                 .timeout = timeout,
                                 .read_body = net::BodyRead::on_success});
    if (!response) {
        // Redirects that lead nowhere mean there is no file, as a 4xx does.
        if (response.error().kind == net::FailureKind::bad_redirect) return net::RobotsRules{};
        return fail(std::move(response.error().text));
    }
    if (response->status >= 500) return fail(fmt::format("HTTP {}", response->status));
    if (!response->success()) return net::RobotsRules{};
    auto text = response->text();
    if (!text) return fail(text.error());
    return net::parse_robots_txt(*text);
}

void crawl_worker(const WorkerContext& context) { Worker(context).run(); }

}  // namespace tessaloom::crawl
