/*
 * Runs a scriptable HTTP/1.1 server on the loopback address, plus listeners that hang or refuse
 * and gzip helpers. The constructor starts an accept thread, which starts a worker per connection.
 * A worker may first grant SOCKS5 or set up TLS, then loops: parse a request, record it, run its
 * handler, write the response. Bytes read too far ahead wait in the connection's buffer for the
 * next parsing step. One mutex guards routes, records, workers and open sockets, and one condition
 * variable wakes waiting tests and sleeping handlers. Stopping shuts sockets down before joining,
 * because workers block in reads.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tessaloom::testing {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size check must come first: this form of std::equal takes no end for the second range and
// would read past a shorter one.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

const char* reason_phrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

// One accepted connection, plain or TLS.
struct HttpServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
};

namespace {

using Connection = HttpServer::Connection;

// A single send may take only part of the data, so this loops until the rest is gone. Empty data
// succeeds without a call.
bool send_all(Connection& c, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole test process.
        const long n = c.ssl ? SSL_write(c.ssl, data.data(), static_cast<int>(data.size()))
                             : ::send(c.fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads more bytes into `buffer`; false at end of stream or error.
bool read_more(Connection& c, std::string& buffer) {
    char chunk[16384];
    const long n = c.ssl ? SSL_read(c.ssl, chunk, sizeof chunk) : ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Makes sure the buffer holds at least n bytes. It may hold more, and nothing is removed: the
// caller takes its part and erases it.
bool read_exact(Connection& fd, std::string& buffer, std::size_t n) {
    while (buffer.size() < n)
        if (!read_more(fd, buffer)) return false;
    return true;
}

// De-chunks a chunked body that starts at buffer[0]; leaves what follows it in `buffer`.
bool read_chunked(Connection& fd, std::string& buffer, std::string& body) {
    for (;;) {
        std::size_t eol;
        while ((eol = buffer.find("\r\n")) == std::string::npos)
            if (!read_more(fd, buffer)) return false;
        // The size is hexadecimal, and parsing stops at the first other character, so "1a" and
        // "1a;x=1" both mean 26 bytes.
        const std::size_t size = std::stoul(buffer.substr(0, eol), nullptr, 16);
        buffer.erase(0, eol + 2);
        if (size == 0) {
            // Trailers end with an empty line.
            std::size_t end;
            while ((end = buffer.find("\r\n")) == std::string::npos)
                if (!read_more(fd, buffer)) return false;
            // A line end at position 0 is the empty line that closes the body. After a plain "0"
            // chunk it comes at once; otherwise trailer lines are dropped one by one until it is
            // reached.
            while (end != 0) {
                buffer.erase(0, end + 2);
                while ((end = buffer.find("\r\n")) == std::string::npos)
                    if (!read_more(fd, buffer)) return false;
            }
            buffer.erase(0, 2);
            return true;
        }
        // The two extra bytes are the line end after the chunk data. They are waited for and
        // erased but not added to the body.
        if (!read_exact(fd, buffer, size + 2)) return false;
        body.append(buffer, 0, size);
        buffer.erase(0, size + 2);
    }
}

// The greeting and CONNECT of a SOCKS5 client (no authentication), granted; the address asked
// for as "host:port", or "" when the client spoke something else.
std::string socks5_handshake(Connection& c, std::string& buffer) {
    // Removes exactly n bytes from the front of the buffer, reading more if needed. It returns ""
    // when the stream ends early, which is why the callers check the size.
    const auto take = [&](std::size_t n) {
        if (!read_exact(c, buffer, n)) return std::string();
        std::string head = buffer.substr(0, n);
        buffer.erase(0, n);
        return head;
    };
    const std::string hello = take(2);
    // The second byte counts the authentication methods the client offers. They are read to clear
    // them from the buffer, but their values are not looked at.
    if (hello.size() != 2 || hello[0] != 5 || take(static_cast<unsigned char>(hello[1])).size() != static_cast<unsigned char>(hello[1]))
        return {};
    // The explicit length matters: built from the literal alone, the string would stop at the zero
    // byte.
    if (!send_all(c, std::string("\x05\x00", 2))) return {};
    // Version, command, a reserved byte and the address type. Only command 1, CONNECT, is granted.
    const std::string ask = take(4);
    if (ask.size() != 4 || ask[0] != 5 || ask[1] != 1) return {};
    std::string host;
    if (ask[3] == 1 || ask[3] == 4) {
        const bool v6 = ask[3] == 4;
        const std::string raw = take(v6 ? 16 : 4);
        char text[INET6_ADDRSTRLEN] = {};
        if (raw.size() != (v6 ? 16u : 4u) || !inet_ntop(v6 ? AF_INET6 : AF_INET, raw.data(), text, sizeof text)) return {};
        host = v6 ? "[" + std::string(text) + "]" : text;
    } else if (ask[3] == 3) {
        // A host name is preceded by one byte with its length, while the two IP forms above have
        // fixed sizes of 4 and 16 bytes.
        const std::string length = take(1);
        if (length.size() != 1) return {};
        host = take(static_cast<unsigned char>(length[0]));
    } else {
        return {};
    }
    const std::string port = take(2);
    if (port.size() != 2 || host.empty()) return {};
    // The port comes high byte first: 0x01 0xBB gives 256 + 187 = 443. The casts keep a byte such
    // as 0xBB from being sign-extended to a negative number.
    const unsigned number = static_cast<unsigned char>(port[0]) << 8 | static_cast<unsigned char>(port[1]);
    if (!send_all(c, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10))) return {};
    return host + ":" + std::to_string(number);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A listening socket on 127.0.0.1 with a free port.
std::pair<int, std::uint16_t> listen_loopback(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the kernel pick a free port, so the number has to be read back with getsockname
    // after the bind.
    sockaddr_in addr = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return {fd, ntohs(addr.sin_port)};
}

// A TLS context with a fresh P-256 key and a self-signed certificate for 127.0.0.1.
SSL_CTX* self_signed_context() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting an hour in the past keeps the certificate valid for a client whose clock runs
    // slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject, together with signing by its own key, is what makes the certificate
    // self-signed.
    X509_set_issuer_name(cert, name);
    // Clients that check the host look for an IP address here rather than in the common name.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // The signature covers the fields set above, so signing has to come after all of them.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    const bool ok = ctx && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    // The context holds its own references to the certificate and key, so the local ones can be
    // released whether or not the setup worked.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("cannot set up TLS");
    return ctx;
}

// Drives deflate with input supplied by `feed`, which sets next_in and avail_in and returns
// whether to continue. Its first false switches to Z_FINISH, so any input left at that moment is
// still compressed.
std::string gzip_stream(const std::function<bool(z_stream&)>& feed) {
    z_stream z{};
    // 15 is the largest window size, and adding 16 asks zlib for a gzip header and trailer instead
    // of its own format.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out;
    unsigned char buf[65536];
    bool more = true;
    while (more) {
        more = feed(z);
        const int flush = more ? Z_NO_FLUSH : Z_FINISH;
        int rc;
        // A completely filled output buffer may mean more is pending, so deflate runs again. When
        // finishing, the loop also goes on until the end of the stream is reported.
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            rc = deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

// ---- requests and responses -------------------------------------------------------------------

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return {};
}

// Tells a header sent with an empty value from one that is absent; header() returns "" for both.
bool HttpRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

HttpResponse HttpResponse::text(std::string body, std::string content_type) {
    HttpResponse r;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpResponse HttpResponse::html(std::string body, std::string content_type) {
    return text(std::move(body), std::move(content_type));
}

HttpResponse HttpResponse::json(std::string body) { return text(std::move(body), "application/json"); }

HttpResponse HttpResponse::redirect(std::string location, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpResponse HttpResponse::status_only(int status, std::string body) {
    HttpResponse r = text(std::move(body));
    r.status = status;
    return r;
}

// Appends without replacing: giving a text() response another Content-Type sends both lines.
// Returning the object lets calls be chained.
HttpResponse& HttpResponse::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// ---- server ----------------------------------------------------------------------------------

HttpServer::HttpServer(Tls tls) : tls_in_tunnel_(tls == Tls::in_tunnel) {
    if (tls != Tls::off) tls_ = self_signed_context();
    std::tie(listen_fd_, port_) = listen_loopback(128);
    fallback_ = [](const HttpRequest&) { return HttpResponse::status_only(404, "not found"); };
    // Started last, because the thread uses the listening socket, and its workers use the TLS
    // context and the fallback.
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    stop();
    // Freed only after stop() has joined the workers, which create their TLS sessions from this
    // context.
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

// A server with TLS inside the tunnel still reports http, because clients first talk to it as a
// plain proxy.
std::string HttpServer::origin() const {
    return (tls_ && !tls_in_tunnel_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string HttpServer::url(std::string_view path_and_query) const { return origin() + std::string(path_and_query); }

void HttpServer::route(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(handler);
}

void HttpServer::fallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

// Returns a copy, so a test can look through it while workers go on recording.
std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool HttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so requests that have already arrived count.
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

// Waits on the condition variable so that stop() can cut the pause short. Arriving requests wake
// it too, but the predicate sends it back to waiting. False means the server is stopping and the
// caller should give up.
bool HttpServer::sleep(std::chrono::milliseconds d) {
    if (d.count() <= 0) return !stopping_.load();
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, d, [&] { return stopping_.load(); });
    return !stopping_.load();
}

void HttpServer::stop() {
    // The exchange lets only the first call do the work, so the destructor can follow an explicit
    // stop().
    if (stopping_.exchange(true)) return;
    ::shutdown(listen_fd_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        // Shutdown makes blocked reads and writes return, which lets the workers finish. Closing
        // is left to each worker, which owns its descriptor.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    // Once the acceptor is gone no new worker can appear, so the list taken below is complete.
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out and joined without the lock: each worker takes the same mutex
        // on its way out, so joining under it would deadlock.
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

void HttpServer::accept_loop() {
    while (!stopping_.load()) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_.load()) return;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held across the stop check and the registration. As stop() sets its flag before taking
        // this mutex, a new socket is either refused here or already in the list that stop() shuts
        // down.
        std::lock_guard lock(mutex_);
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        const std::size_t connection = ++connections_;
        workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

// Returns a copy of the handler so that it runs without the mutex. A handler may call sleep() or
// requests(), which lock it themselves.
Handler HttpServer::find_handler(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = routes_.find(path);
    return it != routes_.end() ? it->second : fallback_;
}

// Serves one connection until either side ends it. The exits all go through `done`, so the socket
// is unregistered and closed exactly once.
void HttpServer::serve(int socket, std::size_t connection) {
    Connection fd{socket, nullptr};
    std::string buffer;
    if (socks5_) {
        HttpRequest connect;
        connect.method = "CONNECT";
        connect.target = socks5_handshake(fd, buffer);
        connect.path = connect.target;
        connect.connection = connection;
        if (connect.target.empty()) goto done;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(connect));
        }
        cv_.notify_all();
    }
    if (tls_ && !tls_in_tunnel_) {
        fd.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(fd.ssl, socket);
        if (SSL_accept(fd.ssl) != 1) goto done;
    }
    for (;;) {
        std::size_t head_end;
        // The buffer may already hold the next request, sent along with the previous one, so it is
        // searched before reading more.
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!read_more(fd, buffer)) goto done;

        {
            HttpRequest request;
            request.connection = connection;
            const std::string head = buffer.substr(0, head_end);
            buffer.erase(0, head_end + 4);

            std::size_t line_end = head.find("\r\n");
            const std::string request_line = head.substr(0, line_end);
            const auto sp1 = request_line.find(' ');
            // The target lies between the first and last blank. In "GET /a HTTP/1.1" these are at
            // 3 and 6, so the target is the 2 characters from 4. A line with fewer than two blanks
            // ends the connection.
            const auto sp2 = request_line.rfind(' ');
            if (sp1 == std::string::npos || sp2 == sp1) goto done;
            request.method = request_line.substr(0, sp1);
            request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
            const bool http10 = request_line.substr(sp2 + 1) == "HTTP/1.0";
            // line_end is the line break before the header being read, so a request without
            // headers skips the loop. Lines without a colon are ignored.
            while (line_end != std::string::npos) {
                const auto next = head.find("\r\n", line_end + 2);
                const std::string_view line = std::string_view(head).substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
                const auto colon = line.find(':');
                if (colon != std::string_view::npos)
                    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
                line_end = next;
            }

            std::string_view target = request.target;
            if (target.starts_with("http://") || target.starts_with("https://")) {
                const auto slash = target.find('/', target.find("://") + 3);
                target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            }
            const auto q = target.find('?');
            request.path = std::string(target.substr(0, q));
            if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));

            // Such a client holds its body back until it sees this interim reply, so it must go
            // out before the body is read.
            if (iequals(request.header("Expect"), "100-continue") && !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) goto done;
            // Chunked framing wins over a Content-Length header. With neither, the body stays
            // empty.
            if (iequals(request.header("Transfer-Encoding"), "chunked")) {
                if (!read_chunked(fd, buffer, request.body)) goto done;
            } else if (const std::string length = request.header("Content-Length"); !length.empty()) {
                const std::size_t n = std::stoul(length);
                if (!read_exact(fd, buffer, n)) goto done;
                request.body = buffer.substr(0, n);
                buffer.erase(0, n);
            }

            {
                // Recorded once the body is complete but before the handler runs, so a test can be
                // woken while the response is still being prepared.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            cv_.notify_all();

            // The fd.ssl test limits this to the first CONNECT; one sent inside the tunnel is
            // routed like any other request.
            if (request.method == "CONNECT" && tls_in_tunnel_ && !fd.ssl) {
                // TLS reads straight from the socket, so handshake bytes already sitting in the
                // buffer would be lost to it. Data sent ahead of the 200 therefore ends the
                // connection.
                if (!buffer.empty() || !send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) goto done;
                fd.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
                SSL_set_fd(fd.ssl, socket);
                if (SSL_accept(fd.ssl) != 1) goto done;
                continue;
            }

            HttpResponse response;
            // An exception leaving a thread function would terminate the test program, so it
            // becomes a 500 carrying the message.
            try {
                response = find_handler(request.path)(request);
            } catch (const std::exception& e) {
                response = HttpResponse::status_only(500, e.what());
            }
            const bool keep = write_response(fd, request, std::move(response));
            if (!keep || http10 || iequals(request.header("Connection"), "close")) goto done;
        }
    }
done:
    {
        // Unregistered before it is closed: the system may reuse the number at once, and stop()
        // would then shut down someone else's descriptor.
        std::lock_guard lock(mutex_);
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), socket), open_fds_.end());
    }
    if (fd.ssl) SSL_free(fd.ssl);
    ::close(socket);
}

// Returns whether the connection may carry another request; failed writes, interrupted pauses and
// raw replies all give false.
bool HttpServer::write_response(Connection& fd, const HttpRequest& request, HttpResponse response) {
    if (!sleep(response.delay)) return false;
    if (response.raw) {
        send_all(fd, *response.raw);
        return false;
    }
    // Compression comes before the head is built, so that Content-Length counts the compressed
    // bytes.
    if (response.gzip) {
        response.body = gzip_compress(response.body);
        response.headers.emplace_back("Content-Encoding", "gzip");
    }
    // A length set by the handler is sent as given, even if it differs from the body, and no
    // second one is added.
    const bool has_length = std::any_of(response.headers.begin(), response.headers.end(),
                                        [](const auto& h) { return iequals(h.first, "Content-Length"); });
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       (response.reason.empty() ? reason_phrase(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!response.close_delimited && !has_length) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    const bool close = response.close || response.close_delimited;
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!send_all(fd, head)) return false;

    // These responses end after the head. A HEAD reply still announces the length of the body it
    // leaves out.
    const bool no_body = request.method == "HEAD" || response.status == 204 || response.status == 304;
    if (!no_body) {
        if (!sleep(response.body_delay)) return false;
        std::string_view body = response.body;
        // A 10-byte body with trickle_bytes 4 goes out as 4, 4 and 2 bytes with two pauses.
        // Without trickling, the whole body is one piece.
        const std::size_t piece = response.trickle_bytes ? response.trickle_bytes : std::max<std::size_t>(body.size(), 1);
        bool first = true;
        while (!body.empty()) {
            if (!first && !sleep(response.trickle_delay)) return false;
            first = false;
            const std::string_view part = body.substr(0, piece);
            body.remove_prefix(part.size());
            if (response.chunked) {
                char size[32];
                // Chunk sizes are written in hexadecimal, so 26 bytes are announced as "1a".
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                if (!send_all(fd, size) || !send_all(fd, part) || !send_all(fd, "\r\n")) return false;
            } else if (!send_all(fd, part)) {
                return false;
            }
        }
        if (response.chunked && !send_all(fd, "0\r\n\r\n")) return false;
    }
    return !close;
}

// ---- listeners and helpers -------------------------------------------------------------------

BlackholeListener::BlackholeListener() {
    std::tie(listen_fd_, port_) = listen_loopback(0);
    // With a backlog of 0 the kernel queues one finished handshake; once that is taken, further
    // SYNs are dropped and a client's connect hangs.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, so connect returns at once even for the attempts that will never complete.
        // The sockets stay open to keep the queue full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(port_);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers_.push_back(fd);
    }
    // Gives the kernel time to finish the handshake that fills the queue before a test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

BlackholeListener::~BlackholeListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listen_fd_);
}

std::string BlackholeListener::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::uint16_t closed_loopback_port() {
    const auto [fd, port] = listen_loopback(1);
    ::close(fd);
    return port;
}

// The first call hands over all the data and the second, finding it used up, returns false to
// finish. Empty data finishes on the first call and still gives a valid gzip member.
std::string gzip_compress(std::string_view data) {
    bool fed = false;
    return gzip_stream([&](z_stream& z) {
        if (!fed) {
            // next_in is not const by default, but deflate only reads through it.
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            z.avail_in = static_cast<uInt>(data.size());
            fed = true;
        }
        return z.avail_in != 0;
    });
}

std::string gzip_of_zeros(std::size_t n) {
    static const std::string zeros(1 << 20, '\0');
    std::size_t left = n;
    return gzip_stream([&](z_stream& z) {
        // Refills from the shared 1 MiB block once it is used up. For 2.5 MiB the blocks are 1, 1
        // and 0.5 MiB, and a fourth call returns false to finish.
        if (z.avail_in == 0 && left > 0) {
            const std::size_t take = std::min(left, zeros.size());
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            z.avail_in = static_cast<uInt>(take);
            left -= take;
        }
        return left > 0 || z.avail_in != 0;
    });
}

}  // namespace tessaloom::testing
