// Request rate of the HTTP client against a keep-alive server on loopback, from 1 and 16 threads
// sharing one client (the crawl's shape: one client, one worker thread per concurrency slot).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http.hpp"

namespace {

// Answers every request on a connection with the same small page, keeping the connection open.
class PageServer {
public:
    // The socket is bound and listening before the acceptor thread starts, so a client can connect
    // as soon as the constructor returns.
    PageServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 256);
        // The address was bound with port 0, which lets the system choose a free port; it is read
        // back here for url().
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        const std::string page = "<html><head><title>bench</title></head><body>" + std::string(2000, 'x') + "</body></html>";
        // Content-Length tells the client where the body ends, so the connection can stay open for
        // the next request.
        reply_ = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                 std::to_string(page.size()) + "\r\n\r\n" + page;
        acceptor_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Guards both lists against the destructor, which walks them.
                std::lock_guard lock(mutex_);
                clients_.push_back(c);
                workers_.emplace_back([this, c] { serve(c); });
            }
        });
    }
    // The order matters. Shutting the listening socket down ends the accept loop, and after the
    // join no client can be added. Shutting the clients down wakes workers blocked in recv, and
    // descriptors are closed only after the workers have ended, so none is reused under a running
    // worker. Workers never take the mutex, so joining them under the lock cannot deadlock.
    ~PageServer() {
        ::shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        ::close(fd_);
        std::lock_guard lock(mutex_);
        for (int c : clients_) ::shutdown(c, SHUT_RDWR);
        for (auto& w : workers_) w.join();
        for (int c : clients_) ::close(c);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page"; }

private:
    void serve(int c) {
        std::string buffer;
        char chunk[8192];
        for (;;) {
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t end;
            // One recv may bring part of a request or several, so the buffer keeps the rest and
            // each blank line earns one reply. Requests must have no body.
            while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
                buffer.erase(0, end + 4);
                if (::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0) return;
            }
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Written before the acceptor starts and only read afterwards, so workers share it without a
    // lock.
    std::string reply_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
};

PageServer& server() {
    static PageServer s;
    return s;
}

const tessaloom::net::Client& client() {
    static const auto c = *tessaloom::net::Client::build({.user_agent = "bench", .timeout = std::chrono::seconds(10)});
    return c;
}

void BM_GetPage(benchmark::State& state) {
    // The server is created before the client, so at exit the client is destroyed first.
    const std::string url = server().url();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto r = client().send({.url = url, .read_body = tessaloom::net::BodyRead::on_success});
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        bytes += r->body.size();
        auto text = r->text();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Wall-clock time is used because a thread mostly waits on the socket, which its CPU time would
// not show.
BENCHMARK(BM_GetPage)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
