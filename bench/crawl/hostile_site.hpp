/*
 * Answers raw HTTP/1.1 on a loopback socket from a forked child, with a table that maps paths to
 * functions writing whole responses. The parent opens the listening socket, forks, and keeps just
 * the child's pid and the port; the child builds the table, compressing the bombs once, and only
 * then accepts. Each connection gets its own thread, which reads one request head, looks up the
 * path and lets the entry write head and body straight to the socket. The threads share the table
 * read-only. A failed send is what ends the endless bodies, so the write helpers report it up to
 * the entry.
 */
#pragma once
// A hostile site for the crawl benchmark: every trick a crawler must survive without its memory
// running away, served by a process of its own on 127.0.0.1 so that its buffers are not counted
// with the crawler's. The start page "/" links every case; each case streams its bytes, so even
// endless bodies cost the server nothing.
//
//   auto site = bench_crawl::HostileSite::start();   // before any thread of the caller starts
//   crawl "http://127.0.0.1:<site.port()>/"
#include <brotli/encode.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench_crawl {

namespace hostile {

constexpr std::size_t kMiB = 1024 * 1024;

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that has gone
// away into a false return; without it SIGPIPE would end the whole server process, with every
// other connection.
inline bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// `piece` repeated until `total` bytes are written (0: until the client goes away).
inline bool send_repeated(int fd, std::string_view piece, std::size_t total) {
    // The last piece is cut so that exactly `total` bytes go out: a piece of 4 with a total of 10
    // sends 4, 4 and 2. `piece` must not be empty, or `sent` would never advance.
    for (std::size_t sent = 0; total == 0 || sent < total; sent += piece.size()) {
        const std::size_t n = total == 0 ? piece.size() : std::min(piece.size(), total - sent);
        if (!send_all(fd, piece.substr(0, n))) return false;
    }
    return true;
}

// `extra` must hold complete header lines, each ending in CRLF, because the blank line that ends
// the head follows it directly. A negative `length` leaves Content-Length out. The length is not
// compared with any body, which is what lets some cases announce more than they send.
inline std::string head(std::string_view status, std::string_view type, std::string_view extra = {},
                        long long length = -1) {
    std::string h = fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nConnection: close\r\n", status, type);
    if (length >= 0) h += fmt::format("Content-Length: {}\r\n", length);
    h += extra;
    return h + "\r\n";
}

// `block` written `repeats` times, compressed by the named coding as one stream.
inline std::string compressed(std::string_view coding, std::string_view block, std::size_t repeats) {
    // The input is fed block by block and only the compressed stream is kept, so a body that
    // decodes to 1 GiB never exists here at full size. Codings other than "zstd", "br" and
    // "deflate" come out as gzip.
    std::string out;
    if (coding == "zstd") {
        ZSTD_CStream* z = ZSTD_createCStream();
        ZSTD_initCStream(z, 3);
        std::string buf(ZSTD_CStreamOutSize(), '\0');
        for (std::size_t done = 0; done < repeats; ++done) {
            ZSTD_inBuffer in{block.data(), block.size(), 0};
            // One call may stop early when the output buffer is full; in.pos tells how much of the
            // block was taken, so the block is offered until it is used up.
            while (in.pos < in.size) {
                ZSTD_outBuffer o{buf.data(), buf.size(), 0};
                ZSTD_compressStream(z, &o, &in);
                out.append(buf.data(), o.pos);
            }
        }
        // ZSTD_endStream returns how much is still to be flushed and 0 once the frame is complete.
        // Starting at 1 makes the loop run at least once.
        for (std::size_t left = 1; left != 0;) {
            ZSTD_outBuffer o{buf.data(), buf.size(), 0};
            left = ZSTD_endStream(z, &o);
            out.append(buf.data(), o.pos);
        }
        ZSTD_freeCStream(z);
        return out;
    }
    if (coding == "br") {
        BrotliEncoderState* b = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
        BrotliEncoderSetParameter(b, BROTLI_PARAM_QUALITY, 4);
        std::string buf(1 << 16, '\0');
        // Runs one round more than `repeats`: with 512 repeats, rounds 0 to 511 feed the block and
        // round 512 feeds nothing and finishes the stream.
        for (std::size_t done = 0; done <= repeats; ++done) {
            const bool last = done == repeats;
            auto next_in = reinterpret_cast<const std::uint8_t*>(block.data());
            std::size_t avail_in = last ? 0 : block.size();
            do {
                auto next_out = reinterpret_cast<std::uint8_t*>(buf.data());
                std::size_t avail_out = buf.size();
                BrotliEncoderCompressStream(b, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS, &avail_in,
                                            &next_in, &avail_out, &next_out, nullptr);
                out.append(buf.data(), buf.size() - avail_out);
            } while (avail_in > 0 || BrotliEncoderHasMoreOutput(b) || (last && !BrotliEncoderIsFinished(b)));
        }
        BrotliEncoderDestroyInstance(b);
        return out;
    }
    z_stream z{};
    // MAX_WBITS gives the zlib wrapper, which is what HTTP means by "deflate"; adding 16 makes
    // zlib write a gzip header and trailer instead.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, coding == "deflate" ? MAX_WBITS : MAX_WBITS + 16, 9,
                 Z_DEFAULT_STRATEGY);
    std::string buf(1 << 16, '\0');
    for (std::size_t done = 0; done <= repeats; ++done) {
        const bool last = done == repeats;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(block.size());
        int rc = Z_OK;
        // An ordinary round ends when the block is consumed, and output still pending inside zlib
        // comes out in later calls. The last round has no input, so it must go on until
        // Z_STREAM_END, or the stream would lack its end.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_in > 0 || (last && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

// Stops after a whole paragraph, so the text is at least `bytes` long and exceeds it by less than
// one paragraph.
inline std::string paragraphs(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += fmt::format("<p>Paragraph {} of a page far larger than any reader wants, with words.</p>\n", i);
    return text;
}

// Body and html are left open so that a case can append its content directly.
inline const std::string kPage = "<!doctype html><html><head><title>hostile</title></head><body>";

// A page of `count` links, the i-th written by `anchor` with i for "{}".
inline std::string links(int count, std::string_view anchor) {
    // `anchor` is a format string read at run time, so a literal brace in it would have to be
    // doubled.
    std::string body = kPage;
    for (int i = 0; i < count; ++i) body += fmt::format(fmt::runtime(anchor), i);
    return body;
}

// `path` is compared without the query string. `serve` writes the entire response, head included,
// and leaves closing `fd` to serve_connection. Several threads may run the same entry at once, so
// it must not change what it captured.
struct Case {
    std::string path;
    std::function<void(int fd, std::string_view query)> serve;
};

// The order here is the order of the links on the start page. Building is costly because the bombs
// are compressed here, so the server does it once.
inline std::vector<Case> cases() {
    using namespace std::chrono_literals;
    const auto html = [](std::string body) {
        return [body = std::move(body)](int fd, std::string_view) {
            send_all(fd, head("200 OK", "text/html; charset=utf-8", {}, static_cast<long long>(body.size())));
            send_all(fd, body);
        };
    };
    // A body of `total` bytes made of `piece`, after `start`: pages too large to hold twice.
    const auto big = [](std::string start, std::string piece, std::size_t total, std::string type = "text/html") {
        // Short pieces are gathered into a block of at least 1 MiB to avoid a send for every few
        // bytes. The block holds whole pieces, so repeats join cleanly and only the end of the
        // body may cut one. For "<div>" the block is 1,048,580 bytes; a total of 7 MiB takes six
        // of them and 1,048,552 bytes of a seventh.
        std::string block;
        while (block.size() < kMiB) block += piece;
        return [=](int fd, std::string_view) {
            send_all(fd, head("200 OK", type, {}, static_cast<long long>(start.size() + total)));
            if (send_all(fd, start)) send_repeated(fd, block, total);
        };
    };
    // `piece` repeated to `mib` MiB, compressed; "gzip, gzip" compresses the gzip stream again.
    const auto bomb = [](std::string coding, std::string piece, std::size_t mib) {
        std::string block;
        while (block.size() < kMiB) block += piece;
        // Cut to exactly 1 MiB so that `mib` repeats decode to exactly that many MiB. The cut can
        // split a piece: a block of "<div>a</div>" ends in "<div", and the next one starts with a
        // whole tag.
        block.resize(kMiB);
        // Held by shared pointer because filling the vector from the initializer list copies each
        // entry; the copies then share one compressed body.
        auto body = std::make_shared<std::string>(compressed(coding == "gzip, gzip" ? "gzip" : coding, block, mib));
        if (coding == "gzip, gzip") *body = compressed("gzip", *body, 1);
        return [coding, body](int fd, std::string_view) {
            // Content-Length counts the compressed bytes, as they travel on the wire.
            send_all(fd, head("200 OK", "text/html", "Content-Encoding: " + coding + "\r\n",
                              static_cast<long long>(body->size())));
            send_all(fd, *body);
        };
    };
    const std::string text = paragraphs(kMiB);
    std::vector<Case> all = {
        // Compression bombs: a few MB on the wire, gigabytes decoded.
        {"/bomb/gzip-zeros", bomb("gzip", std::string(4096, '\0'), 1024)},
        {"/bomb/gzip-html", bomb("gzip", "<div>a</div>", 1024)},
        {"/bomb/deflate", bomb("deflate", "<p>deflated</p>", 512)},
        {"/bomb/br", bomb("br", "<p>brotli</p>", 512)},
        {"/bomb/zstd", bomb("zstd", "<p>zstd</p>", 512)},
        {"/bomb/gzip-twice", bomb("gzip, gzip", "<b>x</b>", 512)},
        // Bodies that never end, fast.
        {"/endless/chunked",
         [text](int fd, std::string_view) {
             if (!send_all(fd, head("200 OK", "text/html", "Transfer-Encoding: chunked\r\n"))) return;
             // The chunk is framed once, with its size in hex, and repeated as it is. The
             // zero-size chunk that would end the body is never sent.
             const std::string chunk = fmt::format("{:x}\r\n{}\r\n", text.size(), text);
             send_repeated(fd, chunk, 0);
         }},
        {"/endless/close",
         [text](int fd, std::string_view) {
             // With neither a length nor chunked coding, only closing the connection ends the
             // body, and that waits until the client leaves.
             if (send_all(fd, head("200 OK", "text/html"))) send_repeated(fd, text, 0);
         }},
        // Large pages, several at once: under 8 MB (what a crawl reads of a page) and far over.
        {"/huge/7mb-1", big(kPage, text, 7 * kMiB)},
        {"/huge/7mb-2", big(kPage, text, 7 * kMiB)},
        {"/huge/7mb-3", big(kPage, text, 7 * kMiB)},
        {"/huge/7mb-4", big(kPage, text, 7 * kMiB)},
        {"/huge/7mb-words", big(kPage, "w ", 7 * kMiB)},
        {"/huge/40mb", big(kPage, text, 40 * kMiB)},
        {"/huge/80mb", big(kPage, text, 80 * kMiB)},
        {"/huge/invalid-utf8", big(kPage, std::string(4096, '\xC0'), 7 * kMiB, "text/html; charset=utf-8")},
        {"/huge/utf16-claimed", big(kPage, text, 7 * kMiB, "text/html; charset=utf-16")},
        // Shapes that strain a parser, just under 8 MB.
        {"/deep/divs", big(kPage, "<div>", 7 * kMiB)},
        {"/deep/tables", big(kPage, "<table><tr><td>", 7 * kMiB)},
        {"/deep/inline", big(kPage, "<b><i><u><span>", 7 * kMiB)},
        {"/attributes", big("<!doctype html><div ", "a=b ", 7 * kMiB)},
        {"/title", big("<!doctype html><title>", "title words ", 7 * kMiB)},
        {"/meta", big("<!doctype html><meta name=\"description\" content=\"", "description ", 7 * kMiB)},
        {"/headings", big(kPage, "<h1>heading</h1><h2>sub</h2>", 7 * kMiB)},
        {"/images", big(kPage, "<img src=\"/i.png\" alt=\"\">", 7 * kMiB)},
        {"/script", big("<!doctype html><script>", "var a = 'x';", 7 * kMiB)},
        {"/comment", big("<!doctype html><!--", "comment ", 7 * kMiB)},
        {"/entities", big(kPage, "&amp;&lt;&#x1F600;&nbsp;", 7 * kMiB)},
        {"/jsonld", big("<!doctype html><script type=\"application/ld+json\">", "[", 7 * kMiB)},
        // Links by the hundred thousand: to other sites (recorded, not fetched) and to this one.
        {"/links/external", html(links(150000, "<a href=\"https://site{}.example/p\">x</a>"))},
        {"/links/internal", html(links(3000, "<a href=\"/leaf/{}\">leaf</a>"))},
        {"/leaf", html(kPage + "<p>a small leaf page</p></body></html>")},
        // Heads: huge, endless, dripping.
        {"/headers/huge",
         [](int fd, std::string_view) {
             std::string extra;
             // Each line is about 219 bytes, so passing 90 KiB takes 422 cookies.
             for (int i = 0; extra.size() < 90 * 1024; ++i) extra += fmt::format("Set-Cookie: c{}={}\r\n", i, std::string(200, 'v'));
             send_all(fd, head("200 OK", "text/html", extra, 4) + "<p>x");
         }},
        {"/headers/endless",
         [](int fd, std::string_view) {
             // The blank line that ends a head never comes, so the client never reaches a body.
             if (send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"))
                 send_repeated(fd, "X-Filler: " + std::string(1000, 'h') + "\r\n", 0);
         }},
        {"/drip",
         [](int fd, std::string_view) {
             // Announces 100,000 bytes but sends at most 1,000, one a second, so a patient client
             // is held for nearly 17 minutes.
             if (!send_all(fd, head("200 OK", "text/html", {}, 100000))) return;
             for (int i = 0; i < 1000 && send_all(fd, "<"); ++i) std::this_thread::sleep_for(1s);
         }},
        {"/stall",
         [](int fd, std::string_view) {
             // Nothing is sent during the sleep, so a client that leaves goes unnoticed and the
             // thread stays for the full 300 seconds.
             send_all(fd, head("200 OK", "text/html", {}, 1000));
             std::this_thread::sleep_for(300s);
         }},
        {"/length-lie",
         [](int fd, std::string_view) {
             // Announces 10 GiB, then the connection ends after a few dozen bytes.
             send_all(fd, head("200 OK", "text/html", {}, 10LL * 1024 * kMiB) + kPage + "short");
         }},
        // Not pages, whatever they say.
        {"/binary",
         [](int fd, std::string_view) {
             std::string noise(kMiB, '\0');
             // The generator starts from a fixed value, so every request gets the same noise. The
             // start must not be zero, since shifts and XORs would keep it zero.
             std::uint32_t x = 2463534242u;
             for (auto& c : noise) c = static_cast<char>((x ^= x << 13, x ^= x >> 17, x ^= x << 5) & 0xFF);
             if (send_all(fd, head("200 OK", "text/html", {}, 20 * kMiB))) send_repeated(fd, noise, 20 * kMiB);
         }},
        // Loops and traps.
        {"/redirect/loop",
         [](int fd, std::string_view) { send_all(fd, head("302 Found", "text/html", "Location: /redirect/loop2\r\n", 0)); }},
        {"/redirect/loop2",
         [](int fd, std::string_view) { send_all(fd, head("302 Found", "text/html", "Location: /redirect/loop\r\n", 0)); }},
        {"/redirect/to-bomb",
         [](int fd, std::string_view) { send_all(fd, head("301 Moved", "text/html", "Location: /bomb/gzip-html\r\n", 0)); }},
        {"/calendar",
         [](int fd, std::string_view query) {
             // atoi needs a terminated string; `query` views the whole of a std::string in
             // serve_connection, so it stops at that string's end. Asking for month=41 links to
             // month=42, and a missing month counts as 0, so each page leads to a new address.
             const int month = query.starts_with("month=") ? std::atoi(query.data() + 6) : 0;
             const std::string body = kPage + fmt::format("<a href=\"/calendar?month={}\">next</a>", month + 1);
             send_all(fd, head("200 OK", "text/html", {}, static_cast<long long>(body.size())) + body);
         }},
        {"/a",
         [](int fd, std::string_view) {
             // The link is relative, so the address grows by one segment each time: /a leads to
             // /a/, that to /a/a/, and so on.
             const std::string body = kPage + "<a href=\"a/\">deeper</a>";
             send_all(fd, head("200 OK", "text/html", {}, static_cast<long long>(body.size())) + body);
         }},
    };
    return all;
}

// Handles one request and owns `fd` from here to the close. `all` must outlive the detached thread
// that runs this, which holds because the server process never leaves its accept loop.
inline void serve_connection(int fd, const std::vector<Case>& all) {
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the head, or until about 64 KiB have come. If the
    // client stops early, whatever arrived is used.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    const auto start = request.find(' ');
    const auto end = request.find(' ', start + 1);
    // For "GET /calendar?month=3 HTTP/1.1" the spaces are at 3 and 21, which gives the 17
    // characters of "/calendar?month=3"; these then split into the path "/calendar" and the query
    // "month=3". A request without any space gets the start page.
    std::string target = start == std::string::npos ? "/" : request.substr(start + 1, end - start - 1);
    const auto q = target.find('?');
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    std::string path = target.substr(0, q);
    if (path == "/robots.txt") {
        // A very long but valid rule list; none of the rules covers a path the start page links
        // to.
        std::string rules = "User-agent: *\n";
        for (int i = 0; i < 100000; ++i) rules += fmt::format("Disallow: /never/{}/\n", i);
        send_all(fd, head("200 OK", "text/plain", {}, static_cast<long long>(rules.size())) + rules);
    } else if (path == "/") {
        std::string body = kPage;
        for (const auto& c : all) body += "<a href=\"" + c.path + "\">" + c.path + "</a>\n";
        send_all(fd, head("200 OK", "text/html", {}, static_cast<long long>(body.size())) + body);
    } else {
        // "/a/a/b/…" and "/leaf/7" are served by their first segment's case.
        if (path.starts_with("/a/")) path = "/a";
        // The closing slash in both prefixes matters: without it "/attributes" would be taken for
        // "/a".
        if (path.starts_with("/leaf/")) path = "/leaf";
        bool served = false;
        for (const auto& c : all)
            if (c.path == path) {
                c.serve(fd, query);
                served = true;
                break;
            }
        if (!served) send_all(fd, head("404 Not Found", "text/html", {}, 9) + "not found");
    }
    ::shutdown(fd, SHUT_WR);
    // Reads and discards until the client closes. Closing with unread input could reset the
    // connection and cost the client the tail of the response.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace hostile

// Owns the server process. Declaring the move constructor removes copying, so a child has one
// owner that stops it.
class HostileSite {
public:
    /// Forks the server. Call it before the caller starts any thread: the child copies only the
    /// thread that forked it.
    static HostileSite start() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the kernel picks a free one, and getsockname reads it back before
        // the fork so that the parent knows it.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 512);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        HostileSite site;
        site.port_ = ntohs(a.sin_port);
        site.pid_ = ::fork();
        if (site.pid_ == 0) {
            // Clients may connect while the table is still being built, because the socket already
            // listens; they wait in its backlog. The endless loop below keeps the child from
            // returning into the caller's code.
            const auto all = hostile::cases();
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) continue;
                // A thread per connection lets stalled and endless cases hold theirs while others
                // are served.
                std::thread([c, &all] { hostile::serve_connection(c, all); }).detach();
            }
        }
        ::close(fd);
        return site;
    }
    // The source gives up its pid, otherwise destroying the moved-from temporary would kill the
    // server the new object has just taken over.
    HostileSite(HostileSite&& other) noexcept : pid_(other.pid_), port_(other.port_) { other.pid_ = -1; }
    // SIGKILL ends the child with all its connection threads at once, and waitpid then reaps it so
    // that no zombie remains.
    ~HostileSite() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int pid() const { return pid_; }
    int port() const { return port_; }

private:
    HostileSite() = default;
    // Above zero only in an object that owns a child; the destructor leaves other values alone.
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace bench_crawl
