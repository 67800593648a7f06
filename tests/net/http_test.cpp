#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/content_decoding.hpp"
#include "net/host_lookup.hpp"
#include "net/http.hpp"
#include "net/public_address.hpp"
#include "support/http_server.hpp"

using namespace tessaloom;
using namespace tessaloom::net;
using tessaloom::testing::BlackholeListener;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using namespace std::chrono_literals;

namespace {

constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Proxy variables of the machine running the tests must not steer these requests.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kProxyVariables) unsetenv(name);
    }
    void TearDown() override {
        for (const char* name : kProxyVariables) unsetenv(name);
    }

    static Client client(ClientOptions options = {}) {
        auto c = Client::build(std::move(options));
        EXPECT_TRUE(c.has_value()) << c.error();
        return *c;
    }

    HttpServer server;
};

// A deflate body as servers send it: zlib-wrapped as the standard says, or the raw stream.
std::string deflate_compress(std::string_view data, bool zlib_wrapped) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, zlib_wrapped ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string brotli_compress(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                          reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

std::string zstd_compress(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

TEST_F(HttpTest, ReportsStatusHeadersInOrderAndBody) {
    server.route("/page", [](const HttpRequest&) {
        return HttpResponse::html("<p>hi</p>")
            .with_header("X-Trace", "first")
            .with_header("Set-Cookie", "a=1")
            .with_header("X-Trace", "second")
            .with_header("X-Raw", "caf\xe9 ok");
    });
    const auto c = client({.user_agent = "QuorvaneTest/1", .default_headers = {{"Accept-Language", "zh-CN"}}});
    const auto r = c.get(server.url("/page"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(r->success());
    EXPECT_EQ(r->url, server.url("/page"));
    EXPECT_EQ(r->body, "<p>hi</p>");
    EXPECT_EQ(r->content_type(), "text/html; charset=utf-8");
    EXPECT_EQ(*r->header("x-trace"), "second");
    EXPECT_EQ(*r->header("x-raw"), "caf\xe9 ok");  // values stay as received
    std::vector<std::string> trace;
    for (const auto& h : r->headers)
        if (h.name == "x-trace") trace.push_back(h.value);
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(r->http_version, 11);

    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.header("User-Agent"), "QuorvaneTest/1");
    EXPECT_EQ(seen.header("Accept-Language"), "zh-CN");
    EXPECT_NE(seen.header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_FALSE(seen.has_header("Expect"));

    // A request's own user agent replaces the client's; an empty one sends none.
    ASSERT_TRUE(c.send({.url = server.url("/page"), .headers = {{"Accept-Language", "en"}}, .user_agent = "Worker/7"}));
    ASSERT_TRUE(c.send({.url = server.url("/page"), .user_agent = ""}));
    const auto all = server.requests();
    EXPECT_EQ(all[1].header("User-Agent"), "Worker/7");
    EXPECT_EQ(all[1].header("Accept-Language"), "en");
    EXPECT_FALSE(all[2].has_header("User-Agent"));
}

TEST_F(HttpTest, ReusesConnectionsAcrossRequestsAndThreads) {
    server.route("/x", [](const HttpRequest&) { return HttpResponse::text("ok"); });
    const auto c = client();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(c.get(server.url("/x")));
    EXPECT_EQ(server.connection_count(), 1u);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const auto r = c.get(server.url("/x"));
                if (!r || r->body != "ok") ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(server.connection_count(), 9u);
}

TEST_F(HttpTest, FollowsRedirectsUpToTen) {
    for (int i = 0; i < 12; ++i)
        server.route("/hop" + std::to_string(i), [i](const HttpRequest&) {
            return HttpResponse::redirect("hop" + std::to_string(i + 1), i % 2 ? 301 : 302);  // relative Location
        });
    server.route("/hop10", [](const HttpRequest&) { return HttpResponse::text("landed"); });
    server.route("/hop11", [](const HttpRequest&) { return HttpResponse::text("one too far"); });
    const auto c = client();

    const auto ten = c.get(server.url("/hop0"));
    ASSERT_TRUE(ten) << ten.error().text;
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body, "landed");
    EXPECT_EQ(ten->url, server.url("/hop10"));
    EXPECT_EQ(ten->header("location"), nullptr);  // headers are the final reply's

    server.route("/hop10", [](const HttpRequest&) { return HttpResponse::redirect("/hop11"); });
    const auto eleven = c.get(server.url("/hop0"));
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().text, "too many redirects");
    EXPECT_EQ(eleven.error().kind, FailureKind::bad_redirect);

    // Not following: the redirect itself is the reply.
    const auto stay = c.send({.url = server.url("/hop0"), .follow_redirects = false});
    ASSERT_TRUE(stay);
    EXPECT_EQ(stay->status, 302);
    EXPECT_EQ(*stay->header("location"), "hop1");
    EXPECT_EQ(stay->url, server.url("/hop0"));

    const auto limited = client({.max_redirects = 2}).get(server.url("/hop7"));
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().text, "too many redirects");
}

TEST_F(HttpTest, RefusesOtherSchemesOnRequestsAndRedirects) {
    server.route("/to-file", [](const HttpRequest&) { return HttpResponse::redirect("file:///etc/passwd"); });
    server.route("/to-ftp", [](const HttpRequest&) { return HttpResponse::redirect("ftp://127.0.0.1/x"); });
    server.route("/to-gopher", [](const HttpRequest&) { return HttpResponse::redirect("gopher://127.0.0.1/x", 307); });
    const auto c = client();
    for (const char* path : {"/to-file", "/to-ftp", "/to-gopher"}) {
        const auto r = c.get(server.url(path));
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().text, "redirect to unsupported scheme") << path;
        EXPECT_EQ(r.error().kind, FailureKind::bad_redirect) << path;
    }

    const std::pair<const char*, const char*> refused[] = {
        {"", "invalid URL"},
        {"example.com/page", "invalid URL"},
        {"file:///etc/passwd", "unsupported scheme"},
        {"ftp://127.0.0.1/", "unsupported scheme"},
        {"javascript:alert(1)", "unsupported scheme"},
        {"http://[::1", "invalid URL"},
    };
    for (const auto& [url, prefix] : refused) {
        const auto r = c.get(url);
        ASSERT_FALSE(r) << url;
        EXPECT_TRUE(r.error().text.starts_with(prefix)) << url << ": " << r.error().text;
    }
}

TEST_F(HttpTest, ReadsUrlsTheWayBrowsersDo) {
    server.fallback([](const HttpRequest& req) { return HttpResponse::text(req.target); });
    const auto r = client().get(" " + server.url("/a b/../c?q=x y#frag"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->body, "/c?q=x%20y");
    EXPECT_EQ(r->url, server.url("/c?q=x%20y"));
}

TEST_F(HttpTest, CapsBodiesAndCompressionBombs) {
    const std::string big(300 * 1024, 'x');
    server.route("/declared", [&](const HttpRequest&) { return HttpResponse::text(big); });
    server.route("/chunked", [&](const HttpRequest&) {
        auto r = HttpResponse::text(big);
        r.chunked = true;
        r.trickle_bytes = 16 * 1024;
        return r;
    });
    const std::string bomb = tessaloom::testing::gzip_of_zeros(64u << 20);  // past the default cap too
    ASSERT_LT(bomb.size(), 100u * 1024);
    server.route("/bomb", [&](const HttpRequest&) {
        return HttpResponse::text(bomb).with_header("Content-Encoding", "gzip");
    });
    server.route("/gzip-ok", [](const HttpRequest&) {
        auto r = HttpResponse::text(std::string(100 * 1024, 'z'));
        r.gzip = true;
        return r;
    });

    const auto c = client({.max_body_bytes = 256 * 1024});
    for (const char* path : {"/declared", "/chunked", "/bomb"}) {
        const auto r = c.get(server.url(path));
        ASSERT_TRUE(r) << path << ": " << r.error().text;  // the head arrived: the failure is the body's
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body_error, "body exceeds 262144 bytes") << path;
        EXPECT_EQ(r->body_error_kind, FailureKind::over_cap) << path;
        EXPECT_LE(r->body.size(), 256u * 1024);
        EXPECT_FALSE(r->text());
        EXPECT_EQ(r->text().error(), "body exceeds 262144 bytes");
    }
    // A HEAD reply declares the length of a body it never sends.
    const auto head = c.send({.method = Method::head, .url = server.url("/declared")});
    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(head->body_error, "");
    EXPECT_EQ(*head->header("content-length"), std::to_string(big.size()));

    const auto ok = c.get(server.url("/gzip-ok"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, std::string(100 * 1024, 'z'));

    const auto default_cap = client().get(server.url("/bomb"));
    ASSERT_TRUE(default_cap);
    EXPECT_EQ(default_cap->body_error, "body exceeds 52428800 bytes");
}

// A compressed body is whole only when its stream ends: one cut short arrives complete as far as
// HTTP can tell (its length declared as sent, or chunked, or ended by closing), yet is no body.
TEST_F(HttpTest, DecodesEveryOfferedCodingAndRefusesStreamsCutShort) {
    std::string page = "<!doctype html><title>whole</title>";
    for (int i = 0; page.size() < 200 * 1024; ++i) page += "<p>paragraph " + std::to_string(i * 7919) + "</p>\n";
    const std::string gz = tessaloom::testing::gzip_compress(page);
    const auto cut = [](const std::string& bytes) { return bytes.substr(0, bytes.size() * 2 / 3); };
    enum class Framing { length, chunked, close };
    const struct Case {
        const char* name;
        std::string encoding;
        std::string body;
        Framing framing;
        std::string error;  // "" : the page arrives whole
    } cases[] = {
        {"gzip", "gzip", gz, Framing::length, ""},
        {"gzip chunked", "gzip", gz, Framing::chunked, ""},
        {"zlib deflate", "deflate", deflate_compress(page, true), Framing::length, ""},
        {"raw deflate", "deflate", deflate_compress(page, false), Framing::close, ""},
        {"br", "br", brotli_compress(page), Framing::length, ""},
        {"zstd", "zstd", zstd_compress(page), Framing::chunked, ""},
        {"gzip then br", "gzip, br", brotli_compress(gz), Framing::length, ""},
        {"identity", "identity", page, Framing::length, ""},
        {"gzip, trailing bytes", "gzip", gz + "\r\n\r\n", Framing::length, ""},
        {"gzip in two members", "gzip", tessaloom::testing::gzip_compress(page.substr(0, 70000)) + tessaloom::testing::gzip_compress(page.substr(70000)),
         Framing::chunked, ""},
        {"gzip in three members, trailing bytes", "gzip",
         tessaloom::testing::gzip_compress(page.substr(0, 5)) + tessaloom::testing::gzip_compress(page.substr(5, 90000)) +
             tessaloom::testing::gzip_compress(page.substr(90005)) + "\n",
         Framing::close, ""},
        {"gzip, second member cut", "gzip", tessaloom::testing::gzip_compress(page.substr(0, 70000)) + cut(tessaloom::testing::gzip_compress(page.substr(70000))),
         Framing::length, "compressed body cut short"},
        {"cut gzip, length as sent", "gzip", cut(gz), Framing::length, "compressed body cut short"},
        {"cut gzip, chunked", "gzip", cut(gz), Framing::chunked, "compressed body cut short"},
        {"cut gzip, closed", "gzip", cut(gz), Framing::close, "compressed body cut short"},
        {"gzip without its trailer", "gzip", gz.substr(0, gz.size() - 8), Framing::length,
         "compressed body cut short"},
        {"cut deflate", "deflate", cut(deflate_compress(page, true)), Framing::chunked, "compressed body cut short"},
        {"cut br", "br", cut(brotli_compress(page)), Framing::length, "compressed body cut short"},
        {"cut zstd", "zstd", cut(zstd_compress(page)), Framing::close, "compressed body cut short"},
        {"corrupt gzip", "gzip", gz.substr(0, 10) + std::string(500, 'x'), Framing::length, "bad content encoding"},
        {"unknown coding", "compress", page, Framing::length, "unrecognized content encoding"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        server.route("/" + std::to_string(i), [&c](const HttpRequest&) {
            auto r = HttpResponse::html(c.body).with_header("Content-Encoding", c.encoding);
            r.chunked = c.framing == Framing::chunked;
            r.close_delimited = c.framing == Framing::close;
            r.trickle_bytes = 16 * 1024;  // the stream arrives in several pieces
            return r;
        });
    }
    const auto cl = client({.max_body_bytes = 1 << 20});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto r = cl.get(server.url("/" + std::to_string(i)));
        ASSERT_TRUE(r) << c.name << ": " << r.error().text;
        EXPECT_EQ(r->status, 200) << c.name;
        EXPECT_EQ(r->body_error, c.error) << c.name;
        if (c.error.empty()) EXPECT_TRUE(r->body == page) << c.name << ": " << r->body.size() << " bytes";
        else EXPECT_EQ(r->text().error(), c.error) << c.name;
    }
    EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip, deflate, br, zstd");

    // A reply that says gzip but sends nothing has no stream to cut.
    server.route("/empty", [](const HttpRequest&) {
        return HttpResponse::status_only(200).with_header("Content-Encoding", "gzip");
    });
    const auto empty = cl.get(server.url("/empty"));
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_EQ(empty->body_error, "");
    EXPECT_EQ(empty->body, "");
}

// However curl cuts a body into pieces, a member boundary may fall anywhere, even between the two
// bytes that open the next member.
TEST(ContentDecoderTest, ReadsEveryGzipMemberWhateverThePieces) {
    const std::string first = "<!doctype html><title>first member</title>";
    const std::string second = "<p>second member</p>";
    const std::string body = tessaloom::testing::gzip_compress(first) + tessaloom::testing::gzip_compress(second);
    auto decoder = tessaloom::net::ContentDecoder::for_header("gzip");
    ASSERT_TRUE(decoder);
    std::string out;
    for (char byte : body) {
        auto go = (*decoder)->write(std::string_view(&byte, 1), [&](std::string_view bytes) {
            out.append(bytes);
            return true;
        });
        ASSERT_TRUE(go) << go.error();
    }
    EXPECT_TRUE((*decoder)->finish());
    EXPECT_EQ(out, first + second);
}

TEST_F(HttpTest, SkipsBodiesOfFailedRepliesWhenAsked) {
    server.route("/missing", [](const HttpRequest&) { return HttpResponse::status_only(404, "<h1>gone</h1>"); });
    server.route("/huge-error", [](const HttpRequest&) {
        return HttpResponse::status_only(500, std::string(2 << 20, 'e'));
    });
    server.route("/fine", [](const HttpRequest&) { return HttpResponse::text("body"); });
    const auto c = client({.max_body_bytes = 1024 * 1024});

    const auto missing = c.send({.url = server.url("/missing"), .read_body = BodyRead::on_success});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "");
    EXPECT_EQ(missing->body_error, "");

    // Over the cap, but never read: no error.
    const auto huge = c.send({.url = server.url("/huge-error"), .read_body = BodyRead::on_success});
    ASSERT_TRUE(huge) << huge.error().text;
    EXPECT_EQ(huge->status, 500);
    EXPECT_EQ(huge->body_error, "");

    const auto fine = c.send({.url = server.url("/fine"), .read_body = BodyRead::on_success});
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->body, "body");
    EXPECT_EQ(c.get(server.url("/missing"))->body, "<h1>gone</h1>");
}

TEST_F(HttpTest, TimeOuts) {
    server.route("/slow-head", [](const HttpRequest&) {
        auto r = HttpResponse::text("late");
        r.delay = 5s;
        return r;
    });
    server.route("/slow-body", [](const HttpRequest&) {
        auto r = HttpResponse::text("late body");
        r.body_delay = 5s;
        return r;
    });
    const auto c = client({.timeout = 300ms});

    auto start = std::chrono::steady_clock::now();
    const auto head = c.get(server.url("/slow-head"));
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().text, "operation timed out");
    EXPECT_EQ(head.error().kind, FailureKind::timed_out);
    EXPECT_LT(since(start), 3s);

    const auto body = c.get(server.url("/slow-body"));
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(body->status, 200);
    EXPECT_EQ(body->body_error, "operation timed out");
    EXPECT_EQ(body->body_error_kind, FailureKind::timed_out);

    // A request's own time-out replaces the client's.
    server.route("/bit-slow", [](const HttpRequest&) {
        auto r = HttpResponse::text("made it");
        r.delay = 500ms;
        return r;
    });
    const auto longer = c.send({.url = server.url("/bit-slow"), .timeout = 5s});
    ASSERT_TRUE(longer) << longer.error().text;
    EXPECT_EQ(longer->body, "made it");

    BlackholeListener blackhole;
    start = std::chrono::steady_clock::now();
    const auto connect = client({.connect_timeout = 300ms}).get(blackhole.url());
    ASSERT_FALSE(connect);
    EXPECT_EQ(connect.error().text, "connection timed out");
    EXPECT_EQ(connect.error().kind, FailureKind::connect_timeout);
    EXPECT_LT(since(start), 3s);

    const auto refused = c.get("http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "connection refused");
    EXPECT_EQ(refused.error().kind, FailureKind::no_connection);
}

TEST_F(HttpTest, CancelEndsATransferAtOnce) {
    server.route("/trickle", [](const HttpRequest&) {
        auto r = HttpResponse::text(std::string(1000, 'a'));
        r.trickle_bytes = 10;
        r.trickle_delay = 100ms;
        return r;
    });
    server.route("/silent", [](const HttpRequest&) {
        auto r = HttpResponse::text("never");
        r.delay = 10s;
        return r;
    });
    const auto c = client();
    for (const char* path : {"/trickle", "/silent"}) {
        runtime::CancelToken token;
        std::chrono::steady_clock::time_point cancelled_at;
        // Counted before the request goes out: read inside the thread it could already include it.
        const auto before = server.request_count();
        std::thread canceller([&] {
            ASSERT_TRUE(server.wait_for_requests(before + 1));
            std::this_thread::sleep_for(300ms);
            cancelled_at = std::chrono::steady_clock::now();
            token.cancel();
        });
        const auto r = c.send({.url = server.url(path), .cancel = &token});
        const auto ended_at = std::chrono::steady_clock::now();
        canceller.join();
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().text, "cancelled");
        EXPECT_EQ(r.error().kind, FailureKind::cancelled);
        // "At once" against a 10 s silence; the margin absorbs slow sanitizer builds on busy machines.
        EXPECT_LT(ended_at - cancelled_at, 2s) << path;
    }

    runtime::CancelToken already;
    already.cancel();
    const auto r = c.send({.url = server.url("/trickle"), .cancel = &already});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "cancelled");
}

TEST_F(HttpTest, SendsBodiesAndCredentials) {
    server.fallback([](const HttpRequest& req) { return HttpResponse::text(req.method + " " + req.path); });
    const auto c = client();

    ASSERT_TRUE(c.send({.method = Method::post, .url = server.url("/json"), .body = Body::json({{"a", 1}, {"b", "二"}})}));
    ASSERT_TRUE(c.send({.method = Method::post,
                        .url = server.url("/form"),
                        .body = Body::form({{"code", "4/a b+c"}, {"redirect_uri", "http://localhost:8765"}})}));
    ASSERT_TRUE(c.send({.method = Method::post,
                        .url = server.url("/media"),
                        .headers = {{"Content-Disposition", "attachment; filename=\"cat.png\""}},
                        .body = Body::parts({{.name = "file", .data = std::string("\x89PNG\0\1", 6), .filename = "cat.png", .content_type = "image/png"}}),
                        .basic_auth = BasicAuth{"editor", "app pass"}}));
    ASSERT_TRUE(c.send({.method = Method::put, .url = server.url("/put"), .headers = {{"Content-Type", "application/json"}}}));
    ASSERT_TRUE(c.send({.method = Method::del, .url = server.url("/del"), .bearer_token = "tok-123"}));
    const auto head = c.send({.method = Method::head, .url = server.url("/head")});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->body, "");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, "{\"a\":1,\"b\":\"二\"}");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[1].body, "code=4%2Fa%20b%2Bc&redirect_uri=http%3A%2F%2Flocalhost%3A8765");
    EXPECT_TRUE(seen[2].header("Content-Type").starts_with("multipart/form-data; boundary="));
    EXPECT_NE(seen[2].body.find("name=\"file\"; filename=\"cat.png\"\r\nContent-Type: image/png\r\n\r\n" + std::string("\x89PNG\0\1", 6)),
              std::string::npos);
    EXPECT_EQ(seen[2].header("Authorization"), "Basic ZWRpdG9yOmFwcCBwYXNz");
    EXPECT_EQ(seen[2].header("Content-Disposition"), "attachment; filename=\"cat.png\"");
    EXPECT_EQ(seen[3].method, "PUT");
    EXPECT_EQ(seen[3].header("Content-Length"), "0");
    EXPECT_EQ(seen[3].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[4].method, "DELETE");
    EXPECT_EQ(seen[4].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(seen[5].method, "HEAD");
}

TEST_F(HttpTest, CredentialsStayWithTheirHost) {
    HttpServer other;
    other.fallback([](const HttpRequest&) { return HttpResponse::text("elsewhere"); });
    server.route("/away", [&](const HttpRequest&) { return HttpResponse::redirect(other.url("/landing")); });
    server.route("/near", [](const HttpRequest&) { return HttpResponse::redirect("/landing"); });
    server.route("/landing", [](const HttpRequest&) { return HttpResponse::text("home"); });
    const auto c = client();

    ASSERT_TRUE(c.send({.url = server.url("/away"), .basic_auth = BasicAuth{"u", "secret"}}));
    ASSERT_TRUE(c.send({.url = server.url("/away"), .bearer_token = "secret-token"}));
    for (const auto& req : other.requests()) EXPECT_FALSE(req.has_header("Authorization"));
    EXPECT_EQ(other.request_count(), 2u);

    ASSERT_TRUE(c.send({.url = server.url("/near"), .basic_auth = BasicAuth{"u", "secret"}}));
    EXPECT_TRUE(server.requests().back().has_header("Authorization"));
}

TEST_F(HttpTest, RefusesSettingsThatCouldInjectHeaders) {
    EXPECT_FALSE(Client::build({.user_agent = "UA\r\nX-Evil: 1"}));
    EXPECT_FALSE(Client::build({.default_headers = {{"Bad Name", "v"}}}));
    const auto c = client();
    const auto r = c.send({.url = server.url("/"), .headers = {{"X-Note", "a\r\nX-Evil: 1"}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid header X-Note");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpTest, TakesProxiesFromTheEnvironment) {
    HttpServer proxy;
    proxy.fallback([](const HttpRequest& req) { return HttpResponse::text("via proxy " + req.target); });
    server.fallback([](const HttpRequest&) { return HttpResponse::text("direct"); });
    // A name that only exists for these clients: when proxied it is never looked up at all.
    const std::string site = "http://origin.test:" + std::to_string(server.port());
    const std::vector<std::string> resolve = {"origin.test:" + std::to_string(server.port()) + ":127.0.0.1"};

    struct Case {
        std::vector<std::pair<const char*, std::string>> env;
        std::string url;
        std::string want;
    };
    const Case cases[] = {
        {{{"http_proxy", proxy.origin()}}, site + "/a", "via proxy " + site + "/a"},
        {{{"HTTP_PROXY", proxy.origin()}}, site + "/b", "via proxy " + site + "/b"},
        {{{"ALL_PROXY", proxy.origin()}}, site + "/c", "via proxy " + site + "/c"},
        {{{"https_proxy", proxy.origin()}}, site + "/d", "direct"},  // not for http URLs
        {{{"http_proxy", proxy.origin()}, {"no_proxy", "origin.test"}}, site + "/e", "direct"},
        {{{"http_proxy", proxy.origin()}, {"NO_PROXY", ".test"}}, site + "/f", "direct"},
        {{{"http_proxy", proxy.origin()}}, server.url("/g"), "direct"},  // loopback never goes through one
        {{}, site + "/h", "direct"},
    };
    for (const auto& c : cases) {
        for (const char* name : kProxyVariables) unsetenv(name);
        for (const auto& [name, value] : c.env) setenv(name, value.c_str(), 1);
        const auto r = client({.resolve = resolve}).get(c.url);
        ASSERT_TRUE(r) << c.url << ": " << r.error().text;
        EXPECT_EQ(r->body, c.want) << c.url;
    }
    EXPECT_EQ(proxy.request_count(), 3u);
}

// A proxy set in the environment must not open a way to this computer or the local network for
// fetches that may go to public addresses only. The proxy would look names up itself, so they
// are looked up here first (the resolve list stands in for the hosts file): a name with any
// address that is not public is refused, on the first request and on every redirect, the bypass
// list is not used, and a tunnel goes to the address that was checked, not to the name.
TEST_F(HttpTest, APublicOnlyFetchBehindAProxyNeverReachesThisComputer) {
    HttpServer proxy(HttpServer::Tls::in_tunnel);
    const std::string port = std::to_string(server.port());
    proxy.fallback([&port](const HttpRequest& req) {
        if (req.path == "/to-loopback") return HttpResponse::redirect("http://loopback.test:" + port + "/admin");
        if (req.path == "/to-mapped") return HttpResponse::redirect("https://[::ffff:0:7f00:1]/admin", 301);
        if (req.path == "/to-nat64") return HttpResponse::redirect("http://[64:ff9b::7f00:1]:" + port + "/");
        if (req.path == "/to-host-name") return HttpResponse::redirect("https://debian-host.test/admin", 307);
        if (req.path == "/to-public") return HttpResponse::redirect("/landed");
        if (req.path == "/to-v6") return HttpResponse::redirect("https://v6.test/landed");
        return HttpResponse::text("via proxy " + req.target + " for " + req.header("Host"));
    });
    server.fallback([](const HttpRequest&) { return HttpResponse::text("direct"); });
    setenv("http_proxy", proxy.origin().c_str(), 1);
    setenv("https_proxy", proxy.origin().c_str(), 1);
    setenv("no_proxy", "origin.test", 1);
    std::vector<std::string> hosts;
    for (const std::string& p : {port, std::string("443")}) {
        hosts.insert(hosts.end(), {
            "loopback.test:" + p + ":127.0.0.1",
            "debian-host.test:" + p + ":127.0.1.1",  // how Debian's hosts file names the machine itself
            "mapped.test:" + p + ":[::ffff:127.0.0.1]",
            "translated.test:" + p + ":[::ffff:0:7f00:1]",
            "compatible.test:" + p + ":[::7f00:1]",
            "router.test:" + p + ":192.168.1.1",
            "mixed.test:" + p + ":203.0.113.10,10.0.0.1",  // one private address is enough
            "origin.test:" + p + ":203.0.113.10",
            "v6.test:" + p + ":[2001:db8::10]",
            "dual.test:" + p + ":[2001:db8::10],203.0.113.20",
        });
    }
    const auto c = client({.verify_tls = false, .public_addresses_only = true, .resolve = hosts});

    for (const std::string host :
         {"localhost", "sub.localhost", "LOCALHOST", "localhost.", "a.b.Localhost", "127.0.0.1", "[::1]",
          "[64:ff9b::7f00:1]", "[2002:7f00:1::1]", "[::ffff:127.0.0.1]", "[::ffff:0:7f00:1]", "[::127.0.0.1]",
          "loopback.test", "debian-host.test", "mapped.test", "translated.test", "compatible.test", "router.test",
          "mixed.test"}) {
        for (const std::string scheme : {"http://", "https://"}) {
            const auto r = c.get(scheme + host + (scheme == "http://" ? ":" + port : "") + "/");
            ASSERT_FALSE(r) << scheme << host;
            EXPECT_EQ(r.error().text, "not a public address") << scheme << host;
        }
    }
    EXPECT_EQ(proxy.request_count(), 0u);

    const std::string site = "http://origin.test:" + port;
    for (const char* path : {"/to-loopback", "/to-mapped", "/to-nat64", "/to-host-name"}) {
        const auto r = c.get(site + path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().text, "not a public address") << path;
        EXPECT_EQ(proxy.requests().back().target, site + path) << "the target was not asked for";
    }
    // A name on the bypass list goes through the proxy too (directly it would be loopback). A
    // plain http request names its host to the proxy, which looks it up again.
    const auto bypassed = c.get(site + "/page");
    ASSERT_TRUE(bypassed) << bypassed.error().text;
    EXPECT_EQ(bypassed->body, "via proxy " + site + "/page for origin.test:" + port);
    const auto followed = c.get(site + "/to-public");
    ASSERT_TRUE(followed) << followed.error().text;
    EXPECT_EQ(followed->body, "via proxy " + site + "/landed for origin.test:" + port);
    EXPECT_EQ(followed->url, site + "/landed");

    // An https request tunnels to the address that was checked (IPv4 before IPv6), with the name
    // kept for the server; so does each hop of its redirects.
    const std::size_t before = proxy.request_count();
    const auto tunnelled = c.get("https://dual.test/secure");
    ASSERT_TRUE(tunnelled) << tunnelled.error().text;
    EXPECT_EQ(tunnelled->body, "via proxy /secure for dual.test");
    const auto hops = c.get("https://origin.test/to-v6");
    ASSERT_TRUE(hops) << hops.error().text;
    EXPECT_EQ(hops->body, "via proxy /landed for v6.test");
    EXPECT_EQ(hops->url, "https://v6.test/landed");
    std::vector<std::string> tunnels;
    for (const auto& req : proxy.requests())
        if (req.method == "CONNECT") tunnels.push_back(req.target);
    EXPECT_EQ(tunnels, (std::vector<std::string>{"203.0.113.20:443", "203.0.113.10:443", "[2001:db8::10]:443"}));
    EXPECT_EQ(proxy.request_count() - before, tunnels.size() + 3);
    EXPECT_EQ(server.request_count(), 0u);

    // Other clients keep the bypass list.
    const auto plain = client({.resolve = {"origin.test:" + port + ":127.0.0.1"}}).get(site + "/page");
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_EQ(plain->body, "direct");
}

// A SOCKS proxy is given the address that was checked for every request, plain http included,
// so it never looks the name up again.
TEST_F(HttpTest, APublicOnlyFetchThroughASocksProxyGoesToTheAddressChecked) {
    HttpServer proxy;
    proxy.speak_socks5();
    proxy.fallback([](const HttpRequest& req) {
        return HttpResponse::text("via socks " + req.target + " for " + req.header("Host"));
    });
    setenv("http_proxy", ("socks5h://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    const auto c = client({.public_addresses_only = true,
                           .resolve = {"site.test:80:203.0.113.30", "inside.test:80:10.1.2.3"}});
    const auto r = c.get("http://site.test/page");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->body, "via socks /page for site.test");
    const auto refused = c.get("http://inside.test/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "not a public address");
    ASSERT_EQ(proxy.request_count(), 2u);
    EXPECT_EQ(proxy.requests()[0].target, "203.0.113.30:80");
}

// The lookup a fetch through a proxy makes itself is the system's: names in the hosts file
// included. "localhost" is in every hosts file.
TEST(HostLookup, UsesTheSystemResolverAndTheFixedEntries) {
    const auto local = look_up_host("localhost", 80, {}, nullptr, std::chrono::steady_clock::time_point::max());
    ASSERT_TRUE(local) << local.error().text;
    ASSERT_FALSE(local->empty());
    for (const auto& a : *local)
        EXPECT_FALSE(is_public_address(reinterpret_cast<const sockaddr*>(&a.socket_address))) << a.text;

    const std::vector<std::string> fixed = {"site.test:80:203.0.113.1,[2001:db8::1]", "site.test:443:203.0.113.2"};
    const auto entries = look_up_host("SITE.test", 80, fixed, nullptr, std::chrono::steady_clock::time_point::max());
    ASSERT_TRUE(entries) << entries.error().text;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].text, "203.0.113.1");
    EXPECT_EQ((*entries)[1].text, "2001:db8::1");

    runtime::CancelToken cancelled;
    cancelled.cancel();
    const auto stopped = look_up_host("name.invalid", 80, {}, &cancelled, std::chrono::steady_clock::time_point::max());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text, "cancelled");
}

TEST_F(HttpTest, DecodesTextByCharset) {
    // "中文" in GBK, and the same bytes without a charset (read as UTF-8 with replacements).
    const std::string gbk = "\xd6\xd0\xce\xc4";
    server.route("/gbk", [&](const HttpRequest&) { return HttpResponse::text(gbk, "text/html; charset=GBK"); });
    server.route("/bare", [&](const HttpRequest&) { return HttpResponse::text(gbk, "text/html"); });
    server.route("/bom", [](const HttpRequest&) { return HttpResponse::text("\xef\xbb\xbfok", "text/plain; charset=iso-8859-1"); });
    server.route("/latin", [](const HttpRequest&) {
        auto r = HttpResponse::text("caf\xe9", "text/plain; charset=iso-8859-1");
        r.gzip = true;
        return r;
    });
    const auto c = client();
    EXPECT_EQ(c.get(server.url("/gbk"))->text(), "中文");
    EXPECT_EQ(c.get(server.url("/bare"))->text(), "\ufffd\ufffd\ufffd\ufffd");
    EXPECT_EQ(c.get(server.url("/bom"))->text(), "ok");
    EXPECT_EQ(c.get(server.url("/latin"))->text(), "café");
}

TEST_F(HttpTest, VerifiesCertificatesUnlessTurnedOff) {
    HttpServer tls(HttpServer::Tls::self_signed);
    tls.route("/secure", [](const HttpRequest&) { return HttpResponse::text("over tls"); });

    const auto refused = client().get(tls.url("/secure"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "certificate verification failed");
    EXPECT_EQ(tls.request_count(), 0u);

    const auto trusted = client({.verify_tls = false}).get(tls.url("/secure"));
    ASSERT_TRUE(trusted) << trusted.error().text;
    EXPECT_EQ(trusted->body, "over tls");
    EXPECT_EQ(trusted->url, tls.url("/secure"));
}
