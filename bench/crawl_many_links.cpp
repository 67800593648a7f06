// Peak memory of a crawl of one hostile page: 60,000 short relative links (`<a href=N>`, 0.8 MB)
// under a start address of about 1,900 characters, so each link resolves to about 1,900 bytes;
// every linked page answers the same page again. The crawl runs in this process (the engine
// alone: no window, no events) at concurrency 2 for a given time, is then cancelled, and the
// process's peak and remaining resident memory are printed. The site is served by a process of
// its own on 127.0.0.1 and is not counted.
//
//   build/release/bench/bench_crawl_many_links [seconds, default 40] [concurrency, default 2]
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "crawl/control.hpp"
#include "crawl/run.hpp"
#include "database/db_state.hpp"
#include "runtime/allocator.hpp"

namespace {

using namespace tessaloom;
using namespace std::chrono_literals;

const std::string kFolder = "/files/" + std::string(1880, 'f') + "/";

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void serve(int fd, const std::string& listing) {
    std::string request;
    char buf[8192];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    const bool robots = request.starts_with("GET /robots.txt ");
    const std::string body = robots ? std::string() : listing;
    send_all(fd, fmt::format("HTTP/1.1 {}\r\nContent-Type: text/html\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                             robots ? "404 Not Found" : "200 OK", body.size()) +
                     body);
    ::close(fd);
}

// Forks the site's server before this process starts any thread; answers its port.
int start_site(pid_t& pid) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 256);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    pid = ::fork();
    if (pid == 0) {
        std::string listing = "<!doctype html><html><head><title>Index</title></head><body><h1>Index of files</h1>\n";
        for (int i = 0; i < 60000; ++i) listing += fmt::format("<a href={}>{}</a>\n", i, i);
        listing += "</body></html>";
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0) std::thread(serve, client, std::cref(listing)).detach();
        }
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A line of /proc/self/status in MiB ("VmHWM", "VmRSS").
long status_mib(std::string_view key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size() + 1) / 1024;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 40;
    const int concurrency = argc > 2 ? std::atoi(argv[2]) : 2;
    pid_t server = 0;
    const int port = start_site(server);
    runtime::tune_allocator();

    const auto dir = std::filesystem::temp_directory_path() / fmt::format("qv-many-links-{}", ::getpid());
    std::filesystem::create_directories(dir);
    crawl::CrawlServices services;
    services.db = std::make_shared<database::DbState>((dir / "crawler.db").string());
    crawl::CrawlArgs args;
    args.url = fmt::format("http://127.0.0.1:{}{}index.html", port, kFolder);
    args.concurrency = static_cast<std::uint64_t>(concurrency);
    fmt::print("start address {} characters, 60,000 links, concurrency {}, cancelled after {} s\n", args.url.size(),
               concurrency, seconds);
    fmt::print("resident before the crawl: {} MiB\n", status_mib("VmRSS"));

    const auto started = std::chrono::steady_clock::now();
    auto crawl =
        std::async(std::launch::async, [&] { return crawl::run_crawl(services, crawl::resolve_settings(args).value()); });
    long peak_running = 0;
    for (int second = 1; crawl.wait_for(1s) != std::future_status::ready &&
                         std::chrono::steady_clock::now() - started < std::chrono::seconds(seconds);
         ++second) {
        peak_running = std::max(peak_running, status_mib("VmRSS"));
        if (second % 10 == 0) fmt::print("after {} s: resident {} MiB\n", second, status_mib("VmRSS"));
    }
    crawl::cancel_running_crawls();
    auto result = crawl.get();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::size_t pages = result ? (*result)->size() : 0;
    if (result) result->reset();
    runtime::release_free_memory();
    fmt::print("pages recorded {} in {:.1f} s\n", pages, took);
    fmt::print("peak resident (VmHWM): {} MiB; highest sampled while running: {} MiB\n", status_mib("VmHWM"),
               peak_running);
    fmt::print("resident after the crawl ended and its answer was dropped: {} MiB\n", status_mib("VmRSS"));

    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    services.db.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
