#pragma once
// This process and every process it started (the browser engine's web and network processes
// among them), read from /proc: how many there are, their resident memory together, and the CPU
// time they have used, including children that have already ended.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bench_crawl {

struct TreeSample {
    std::size_t processes = 0;
    std::size_t web_processes = 0;  // WebKitWebProcess
    double rss_mb = 0;
    double cpu_seconds = 0;  // live processes of the tree, plus ended children
    // The part of it spent in the kernel: page faults, memory given back and the TLB flushes that
    // follow, which grow with the machine's load far more than the engine's own work does.
    double kernel_seconds = 0;
};

struct ProcStat {
    int ppid = 0;
    double cpu = 0;
    double kernel = 0;
    long rss_pages = 0;
    std::string name;
};

// The whole of a small /proc file; "" when the process has gone (a stream would throw then).
inline std::string read_proc_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

inline bool read_stat(int pid, ProcStat& out) {
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    out.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    // Fields after the name, from 0: state ppid … utime(11) stime(12) cutime(13) cstime(14) … rss(21).
    if (f.size() < 22) return false;
    double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    out.ppid = std::stoi(f[1]);
    out.cpu = (std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])) / tick;
    out.kernel = (std::stod(f[12]) + std::stod(f[14])) / tick;
    out.rss_pages = std::stol(f[21]);
    return true;
}

/// The tree under this process now, without `except_pid` and its own children (a server the
/// benchmark started, whose memory is not the crawl's).
inline TreeSample sample_tree(int except_pid = 0) {
    std::map<int, ProcStat> all;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            int pid = std::atoi(e->d_name);
            ProcStat s;
            if (pid > 0 && read_stat(pid, s)) all.emplace(pid, s);
        }
        ::closedir(d);
    }
    std::set<int> tree{static_cast<int>(::getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, s] : all)
            if (pid != except_pid && !tree.contains(pid) && tree.contains(s.ppid)) grew = tree.insert(pid).second || grew;
    }
    TreeSample out;
    double page_mb = static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    for (int pid : tree) {
        auto it = all.find(pid);
        if (it == all.end()) continue;
        ++out.processes;
        if (it->second.name.find("WebProces") != std::string::npos) ++out.web_processes;
        out.rss_mb += static_cast<double>(it->second.rss_pages) * page_mb;
        // Ended children are counted in their parent's cutime/cstime (this process's included).
        out.cpu_seconds += it->second.cpu;
        out.kernel_seconds += it->second.kernel;
    }
    return out;
}

}  // namespace bench_crawl
