#pragma once
// A small threaded HTTP/1.1 server on 127.0.0.1 for tests: every outside service the program
// talks to is faked with one of these.
//
//   tessaloom::testing::HttpServer server;
//   server.route("/robots.txt", [](const auto&) { return HttpResponse::text("User-agent: *\n"); });
//   server.route("/old", [](const auto&) { return HttpResponse::redirect("/new", 301); });
//   auto r = client.send({.url = server.url("/old")});
//   EXPECT_EQ(server.requests().size(), 2u);
//
// Each server binds a free port, answers on one thread per connection (keep-alive included),
// records every request, and stops cleanly in its destructor even while a handler is sleeping.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tessaloom::testing {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target;   // as sent: "/a?b=1", or "http://host/a" when sent to a proxy
    std::string path;     // target without query (and without scheme and host)
    std::string query;    // text after "?", without it
    HeaderPairs headers;  // names as sent, in order
    std::string body;     // de-chunked
    std::size_t connection = 0;  // which accepted connection carried it, from 1

    /// Value of the first header with this name (any letter case); "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason;   // empty: the standard phrase
    HeaderPairs headers;  // Content-Length is added unless chunked, close_delimited or raw
    std::string body;

    /// Bytes written to the socket as they are, instead of a response built from the fields
    /// above (malformed replies, odd header bytes). The connection closes afterwards.
    std::optional<std::string> raw;
    bool gzip = false;             // compress the body and add Content-Encoding: gzip
    bool chunked = false;          // Transfer-Encoding: chunked
    bool close_delimited = false;  // no length: the body ends when the connection closes
    bool close = false;            // close the connection after this response

    std::chrono::milliseconds delay{0};       // before anything is written
    std::chrono::milliseconds body_delay{0};  // after the head, before the body
    // The body in pieces of `trickle_bytes` with `trickle_delay` between them (0: all at once).
    std::size_t trickle_bytes = 0;
    std::chrono::milliseconds trickle_delay{0};

    static HttpResponse text(std::string body, std::string content_type = "text/plain; charset=utf-8");
    static HttpResponse html(std::string body, std::string content_type = "text/html; charset=utf-8");
    static HttpResponse json(std::string body);
    static HttpResponse redirect(std::string location, int status = 302);
    static HttpResponse status_only(int status, std::string body = {});
    HttpResponse& with_header(std::string name, std::string value);
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
public:
    enum class Tls { off, self_signed, in_tunnel };

    /// With Tls::self_signed the server speaks HTTPS with a certificate for 127.0.0.1 that no
    /// store trusts (clients that verify must refuse it). With Tls::in_tunnel it speaks plain
    /// HTTP, as a proxy does, and answers a CONNECT (recorded like any request, its target
    /// "host:port") with 200 itself: the tunnel then speaks HTTPS with that certificate, and the
    /// requests inside it reach the same routes. Nothing is ever forwarded anywhere.
    explicit HttpServer(Tls tls = Tls::off);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    /// "http://127.0.0.1:PORT" (https with Tls::self_signed)
    std::string origin() const;
    /// origin() followed by `path_and_query`.
    std::string url(std::string_view path_and_query = "/") const;

    /// Answers requests whose path equals `path` (any method). Later routes replace earlier ones.
    void route(std::string path, Handler handler);
    /// Answers everything no route takes (default: 404 "not found").
    void fallback(Handler handler);
    /// From now on every connection first speaks SOCKS5, as a proxy does: its CONNECT is recorded
    /// like a request (method "CONNECT", target "host:port", an IPv6 address in brackets) and
    /// granted, and the requests the connection then carries reach the routes. Nothing is ever
    /// forwarded anywhere.
    void speak_socks5() { socks5_ = true; }

    /// Every request received so far, in arrival order.
    std::vector<HttpRequest> requests() const;
    std::size_t request_count() const;
    /// Waits until at least `n` requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    /// Connections accepted so far (keep-alive reuse shows as fewer connections than requests).
    std::size_t connection_count() const { return connections_.load(); }

    /// Stops accepting, ends every connection and waits for the threads. Idempotent.
    void stop();

    /// Sleeps unless the server stops first; handlers may use it for their own pauses.
    bool sleep(std::chrono::milliseconds d);

    struct Connection;

private:
    void accept_loop();
    void serve(int socket, std::size_t connection);
    Handler find_handler(const std::string& path) const;
    bool write_response(Connection& connection, const HttpRequest& request, HttpResponse response);

    void* tls_ = nullptr;  // SSL_CTX
    bool tls_in_tunnel_ = false;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> socks5_{false};
    std::atomic<std::size_t> connections_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::map<std::string, Handler> routes_;
    Handler fallback_;
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> workers_;
    std::vector<int> open_fds_;
};

/// A listening socket on 127.0.0.1 that never accepts and whose queue is full, so a connect to
/// it hangs until the client's connect time-out.
class BlackholeListener {
public:
    BlackholeListener();
    ~BlackholeListener();
    BlackholeListener(const BlackholeListener&) = delete;
    BlackholeListener& operator=(const BlackholeListener&) = delete;
    std::string url(std::string_view path = "/") const;

private:
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

/// A port on 127.0.0.1 that nothing listens on (connections are refused).
std::uint16_t closed_loopback_port();

/// gzip member of `data`.
std::string gzip_compress(std::string_view data);
/// gzip member of `n` zero bytes, built without holding them: a few KB that inflate to `n`.
std::string gzip_of_zeros(std::size_t n);

}  // namespace tessaloom::testing
