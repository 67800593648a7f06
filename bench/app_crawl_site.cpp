// Crawl throughput on a generated site served by nginx on 127.0.0.1, through the real command
// path: crawl_url is dispatched by name with JSON arguments to the program's registry, as the
// interface calls it, and the answer arrives as the interface would receive it.
//
//   xvfb-run -a build/release/bench/bench_app_crawl_site --pages 10000 [--concurrency 16]
//   xvfb-run -a build/release/bench/bench_app_crawl_site --pages 10000 --kind web
//   xvfb-run -a build/release/bench/bench_app_crawl_site --kind served --site DIR --start /index.html [--records-out F]
//   xvfb-run -a build/release/bench/bench_app_crawl_site --hostile 1 [--concurrency 16]
//   xvfb-run -a build/release/bench/bench_app_crawl_site --url http://127.0.0.1:8080/index.html [--max-pages 100] [--max-depth 1]
//     (a site served on loopback by someone else, e.g. a documentation package under nginx)
//   ... --keep-db DIR   keeps the crawl's database folder in DIR (bench/crawl/stored_pages.sh prints
//     its pages, to show that a change leaves what is stored as it was)
//
// The generated site is bench/crawl/site.hpp's uniform one, or with --kind web the one shaped
// like users' sites (bench/crawl/web_site.hpp); --kind served crawls a folder as it is (a
// documentation package's HTML). bench/crawl/run.sh builds and runs it for 10,000 and 50,000
// pages of both generated sites, bench/crawl/hostile.sh for
// the hostile site (bench/crawl/hostile_site.hpp: bombs, endless and huge bodies, traps), whose
// server process is left out of the figures. Prints pages per second, CPU seconds of this
// process per 1,000 pages and peak resident memory; never fails on time.
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/log.hpp"
#include "crawl/hostile_site.hpp"
#include "crawl/process_tree.hpp"
#include "crawl/site.hpp"
#include "crawl/web_site.hpp"
#include "database/db_state.hpp"
#include "database/sqlite.hpp"
#include "platform/app.hpp"
#include "platform/main_thread.hpp"
#include "runtime/allocator.hpp"

namespace {

using namespace tessaloom;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    std::size_t pages = 10000;
    std::size_t page_bytes = 50000;
    int concurrency = 16;
    std::string render_mode = "static";
    std::string kind = "uniform";  // uniform, web (bench/crawl/web_site.hpp) or served (--site as it is)
    fs::path site;
    std::string start_path = "/p/0";
    fs::path urls_out;  // the answered URLs, one a line, sorted
    fs::path records_out;  // what each answered page holds (see --records-out), one a line, sorted
    std::string server_cpus;  // "0,1" or "0-1": the cores nginx runs on (else this process's)
    std::optional<bench_crawl::HostileSite> hostile;  // crawl this instead of a generated site
    std::string url;  // or start here, on a loopback site served by someone else
    std::size_t max_pages = 0;  // 0: the whole site
    std::size_t max_depth = 0;  // 0: no limit
    fs::path keep_db;  // the crawl's database folder is copied here at the end (to compare stored pages)
};

// Parses "0,1" or "0-1,4" into a CPU set; false on anything else.
bool parse_cpus(const std::string& text, cpu_set_t& set) {
    CPU_ZERO(&set);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        auto dash = part.find('-');
        char* stop = nullptr;
        long first = std::strtol(part.c_str(), &stop, 10);
        long last = dash == std::string::npos ? first : std::strtol(part.c_str() + dash + 1, &stop, 10);
        if (part.empty() || *stop != '\0' || first < 0 || last < first || last >= CPU_SETSIZE) return false;
        for (long c = first; c <= last; ++c) CPU_SET(static_cast<int>(c), &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}

int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool port_answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

double cpu_seconds(bool kernel_only = false) {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const double sys = static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
    if (kernel_only) return sys;
    return sys + static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
}

class Nginx {
public:
    Nginx(const fs::path& site, const fs::path& work, const std::string& cpus, const std::string& kind)
        : port_(free_port()) {
        for (const char* d : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) fs::create_directories(work / d);
        fs::path conf = work / "nginx.conf";
        std::string text = kind == "web" ? bench_crawl::web::nginx_config(site, work, port_)
                                         : bench_crawl::nginx_config(site, work, port_);
        if (kind == "served")  // a real site's files: their own types, not all HTML
            text.replace(text.find("default_type text/html;"), 23, "include /etc/nginx/mime.types;");
        std::ofstream(conf) << text;
        pid_ = ::fork();
        if (pid_ == 0) {
            cpu_set_t set;
            if (!cpus.empty() && (!parse_cpus(cpus, set) || ::sched_setaffinity(0, sizeof set, &set) != 0)) {
                std::fprintf(stderr, "nginx: cannot run on cores %s\n", cpus.c_str());
                ::_exit(127);
            }
            ::execlp("nginx", "nginx", "-p", work.c_str(), "-c", conf.c_str(), "-e", (work / "error.log").c_str(),
                     static_cast<char*>(nullptr));
            std::perror("nginx");
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !port_answers(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    bool running() const { return port_answers(port_); }

private:
    int port_;
    pid_t pid_ = -1;
};

int run(platform::AppHandle app, const Options& o) {
    char work_template[] = "/tmp/quorvane-bench-XXXXXX";
    fs::path work = ::mkdtemp(work_template);
    fs::permissions(work, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    std::optional<Nginx> nginx;
    std::string start;
    int server_pid = 0;  // a server whose memory is not the crawl's
    if (!o.url.empty()) {
        start = o.url;
        std::printf("site: %s\n", start.c_str());
    } else if (o.hostile) {
        start = fmt::format("http://127.0.0.1:{}/", o.hostile->port());
        server_pid = o.hostile->pid();
        std::printf("site: hostile (bench/crawl/hostile_site.hpp), server process %d not counted\n", server_pid);
    } else {
        const std::string folder = o.kind == "web" ? "quorvane-bench-web-{}" : "quorvane-bench-site-{}";
        fs::path site = o.site.empty() ? fs::temp_directory_path() / fmt::format(fmt::runtime(folder), o.pages) : o.site;
        auto generating = Clock::now();
        if (o.kind == "web")
            bench_crawl::web::generate_site(site, o.pages, 2026);
        else if (o.kind == "uniform")
            bench_crawl::generate_site(site, o.pages, o.page_bytes, 2026);
        if (o.kind != "served")
            fs::permissions(site, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        std::printf("site: %s, %s in %s (ready in %.1f s)\n", o.kind.c_str(),
                    o.kind == "served" ? "as it is" : fmt::format("{} pages", o.pages).c_str(), site.c_str(),
                    std::chrono::duration<double>(Clock::now() - generating).count());
        nginx.emplace(site, work, o.server_cpus, o.kind);
        if (!nginx->running()) {
            std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", work.c_str());
            return 1;
        }
        start = fmt::format("http://127.0.0.1:{}{}", nginx->port(), o.start_path);
    }
    app.manage(std::make_shared<database::DbState>((work / "data" / "crawler.db").string()));
    fs::create_directories(work / "data");

    json args = {{"url", start}, {"concurrency", static_cast<std::uint64_t>(o.concurrency)}, {"renderMode", o.render_mode},
                 {"locale", "en-US"}, {"keywords", json::array({"crawl", "audit"})}};
    if (o.max_pages) args["maxPages"] = static_cast<std::uint64_t>(o.max_pages);
    if (o.max_depth) args["maxDepth"] = static_cast<std::uint64_t>(o.max_depth);

    // The engine's own peak: resident memory sampled until the task's page count is written,
    // which happens once the last page is stored and before the answer's text is built.
    std::atomic<bool> engine_running{true};
    std::atomic<long> engine_peak{0};
    std::atomic<double> engine_seconds{0};
    // The program with the engine's processes: peak memory and process counts while crawling.
    std::mutex tree_mutex;
    bench_crawl::TreeSample tree_peak;
    auto tree_before = bench_crawl::sample_tree(server_pid);
    auto started = Clock::now();
    std::thread sampler([&, db = work / "data" / "crawler.db"] {
        std::optional<database::Connection> conn;
        while (engine_running.load()) {
            engine_peak = std::max(engine_peak.load(), status_kb("VmRSS:"));
            {
                auto t = bench_crawl::sample_tree(server_pid);
                std::lock_guard lock(tree_mutex);
                tree_peak.processes = std::max(tree_peak.processes, t.processes);
                tree_peak.web_processes = std::max(tree_peak.web_processes, t.web_processes);
                tree_peak.rss_mb = std::max(tree_peak.rss_mb, t.rss_mb);
            }
            if (!conn && fs::exists(db)) {
                if (auto c = database::Connection::open(db.string())) conn.emplace(std::move(*c));
            }
            if (conn) {
                if (auto st = conn->prepare("SELECT page_count FROM crawl_tasks")) {
                    if (auto row = st->step(); row && *row && st->int64(0).value_or(0) > 0) {
                        engine_seconds = std::chrono::duration<double>(Clock::now() - started).count();
                        break;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });

    std::promise<platform::Answer> answered;
    auto answer = answered.get_future();
    platform::Call call{"crawl_url", args, platform::Reply("crawl_url", [&](platform::Answer a) {
                            answered.set_value(std::move(a));
                        })};
    double cpu_before = cpu_seconds();
    double sys_before = cpu_seconds(true);
    if (!app::invoke_handler(app, call)) {
        std::fprintf(stderr, "crawl_url is not registered\n");
        return 1;
    }
    platform::Answer a = answer.get();
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    double cpu = cpu_seconds() - cpu_before;
    double sys = cpu_seconds(true) - sys_before;
    auto tree_after = bench_crawl::sample_tree(server_pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto tree_left = bench_crawl::sample_tree(server_pid);
    engine_running = false;
    sampler.join();
    if (!a.ok) {
        std::fprintf(stderr, "crawl_url failed: %s\n", a.text.c_str());
        return 1;
    }
    // A large crawl answers with where its pages are ({"task_id", "total"}) instead of the pages.
    std::size_t records = 0;
    if (a.text.starts_with("{")) {
        records = json::parse(a.text).value("total", std::size_t{0});
    } else {
        for (std::size_t at = a.text.find("{\"url\":"); at != std::string::npos; at = a.text.find("{\"url\":", at + 7))
            ++records;
    }
    long peak = status_kb("VmHWM:");

    if (!o.urls_out.empty()) {
        std::vector<std::string> urls;
        for (const auto& record : json::parse(a.text)) urls.push_back(record.value("url", ""));
        std::sort(urls.begin(), urls.end());
        std::ofstream out(o.urls_out);
        const std::size_t origin = start.find('/', start.find("://") + 3);
        for (const auto& u : urls) out << u.substr(std::min(origin, u.size())) << '\n';  // without the origin
    }

    if (!o.records_out.empty()) {
        // What a user reads in the grid, to compare two crawls of one site page by page: the
        // address without the origin, status, title, headings, words and how many links.
        const std::size_t origin = start.find('/', start.find("://") + 3);
        std::vector<std::string> lines;
        for (const auto& record : json::parse(a.text)) {
            std::string u = record.value("url", "");
            auto count = [&](const char* key) { return record.contains(key) ? record[key].size() : std::size_t{0}; };
            lines.push_back(fmt::format("{}\t{}\t{}\th1={}\th2={}\th3={}\twords={}\tinternal={}\texternal={}",
                                        u.substr(std::min(origin, u.size())), record.value("status_code", 0),
                                        record.value("title", ""), record.value("h1", ""), record.value("h2", ""),
                                        record.value("h3", ""), record.value("word_count", 0), count("internal_links"),
                                        count("external_links")));
        }
        std::sort(lines.begin(), lines.end());
        std::ofstream out(o.records_out);
        for (const auto& line : lines) out << line << '\n';
    }

    std::printf("crawl_url %s, concurrency %d, %u cores\n", o.render_mode.c_str(), o.concurrency,
                std::thread::hardware_concurrency());
    std::printf("  records answered      %zu (answer %.1f MB)\n", records, static_cast<double>(a.text.size()) / 1e6);
    std::printf("  wall                  %.2f s (last page stored after %.2f s)\n", wall, engine_seconds.load());
    std::printf("  pages per second      %.0f\n", static_cast<double>(records) / wall);
    std::printf("  CPU s per 1000 pages  %.2f (this process, %.2f of it in the kernel; nginx not counted)\n",
                cpu * 1000.0 / static_cast<double>(records), sys * 1000.0 / static_cast<double>(records));
    std::printf("  peak RSS, crawling    %.0f MB (until the last page was stored)\n",
                static_cast<double>(engine_peak.load()) / 1024.0);
    std::printf("  peak RSS, overall     %.0f MB (with the answer's text)\n", static_cast<double>(peak) / 1024.0);
    double tree_cpu = tree_after.cpu_seconds - tree_before.cpu_seconds;
    double tree_kernel = tree_after.kernel_seconds - tree_before.kernel_seconds;
    std::printf("  with engine processes CPU s per 1000 pages %.1f (%.1f of it in the kernel), peak RSS %.0f MB, "
                "peak %zu processes (%zu web)\n",
                tree_cpu * 1000.0 / static_cast<double>(records), tree_kernel * 1000.0 / static_cast<double>(records),
                tree_peak.rss_mb, tree_peak.processes, tree_peak.web_processes);
    std::printf("  3 s after the answer  %zu processes (%zu web), %.0f MB\n", tree_left.processes,
                tree_left.web_processes, tree_left.rss_mb);
    std::fflush(stdout);
    if (!o.keep_db.empty()) {
        fs::remove_all(o.keep_db);
        fs::copy(work / "data", o.keep_db, fs::copy_options::recursive);
    }
    fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    runtime::tune_allocator();  // as the program does at start-up
    // LOG_FILTER=tessaloom::render=debug prints where each rendered page's time went.
    log::install_from_environment();
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--pages") o.pages = std::stoul(v);
        else if (k == "--concurrency") o.concurrency = std::stoi(v);
        else if (k == "--page-bytes") o.page_bytes = std::stoul(v);
        else if (k == "--render-mode") o.render_mode = v;
        else if (k == "--site") o.site = v;
        else if (k == "--url") o.url = v;
        else if (k == "--max-pages") o.max_pages = std::stoul(v);
        else if (k == "--max-depth") o.max_depth = std::stoul(v);
        else if (k == "--kind") o.kind = v;
        else if (k == "--start") o.start_path = v;
        else if (k == "--urls-out") o.urls_out = v;
        else if (k == "--records-out") o.records_out = v;
        else if (k == "--server-cpus") o.server_cpus = v;
        else if (k == "--keep-db") o.keep_db = v;
        else if (k == "--hostile" && v == "1") o.hostile.emplace(bench_crawl::HostileSite::start());
    }
    platform::AppBuilder builder;
    auto app = builder.build({.app_name = "quorvane-bench"});
    if (!app) {
        std::fprintf(stderr, "%s: run it under a display (xvfb-run -a …)\n", app.error().c_str());
        return 1;
    }
    int code = 1;
    std::thread bench([&] {
        code = run(*app, o);
        platform::run_on_main([] { gtk_main_quit(); });
    });
    gtk_main();
    bench.join();
    return code;
}
