#pragma once
// The program's one HTTP client, over libcurl.
//
//   auto client = net::Client::build({.user_agent = "…", .timeout = 60s});
//   auto response = client->send({.url = url});
//   if (!response) return fail("请求失败: " + response.error().text);
//   if (!response->success()) return fail(fmt::format("HTTP {}", response->status));
//   auto text = response->text();             // decoded by the reply's charset
//   if (!text) return fail("读取响应失败: " + text.error());
//
// A request blocks the calling thread. A Client is cheap to copy and safe to use from many
// threads at once: its copies share a small pool of curl handles (each keeps its own live
// connections for reuse), one DNS cache and one TLS-session cache.
//
// Always: only http and https, on the first request and on every redirect; TLS certificates and
// host names verified against the system store unless a client turns that off; HTTP/2 where a
// TLS server offers it; gzip, deflate, br and zstd bodies decoded (a compressed stream cut before
// its end is a body error, not a shorter body); bodies capped (50 MiB decoded by default) so a
// compression bomb costs at most the cap.
//
// Proxies come from the environment when the client is built. For an http URL: http_proxy, else
// HTTP_PROXY, else all_proxy, else ALL_PROXY; for https: https_proxy, else HTTPS_PROXY, else the
// all_proxy pair. no_proxy (else NO_PROXY) lists hosts, domain suffixes and CIDR ranges that go
// direct ("*" for all). The upper-case HTTP_PROXY is honoured, unlike curl's own reading: curl
// ignores it because in a CGI script a request header can set it, and this program is no CGI
// script. The proxy is chosen by the scheme of the requested URL and kept across its redirects.
// Like browsers, requests to localhost and loopback addresses never go through a proxy, so a
// local model server keeps working behind a company proxy.
//
// A failure is a kind and a short English text ("connection refused", "operation timed out",
// "body exceeds 52428800 bytes", "redirect to unsupported scheme"; see http_errors.hpp): callers
// decide by the kind and put their own words in front of the text. No error text, log line or
// header dump ever carries credentials.
#include <chrono>
#include <expected>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "runtime/cancel.hpp"

namespace tessaloom::net {

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

/// Why a transfer failed. Callers decide by the kind (retry, explain, stop reading), never by
/// the words, so rewording a text changes nothing but what is shown.
enum class FailureKind {
    no_connection,    // refused, unreachable, could not connect, the host name not resolved
    connect_timeout,  // no connection within the connect time-out
    no_answer,        // connected, but no valid reply came: empty, reset, invalid, HTTP/2 or TLS handshake error
    timed_out,        // the request's own time-out ran out while the server was answering
    over_cap,         // the body (or the reply's head) is larger than its cap
    bad_body,         // the body broke off before its end, or its content encoding is corrupt
    bad_redirect,     // too many redirects, or one to an address that cannot be followed
    refused,          // not sent as asked: an invalid URL, scheme, header or credential, a non-public address
    cancelled,
    other,            // memory, certificates, proxies, and curl's own words for the rest
};

struct Failure {
    FailureKind kind = FailureKind::other;
    std::string text;
};

enum class Method { get, head, post, put, patch, del };
std::string_view method_name(Method method);

/// One part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    std::string data;
    std::string filename;      // empty: a plain field
    std::string content_type;  // empty: none for a field, application/octet-stream for a file
};

/// What a request sends.
struct Body {
    std::string bytes;
    std::string content_type;              // sent as Content-Type unless the request sets one
    std::vector<MultipartPart> multipart;  // non-empty: a multipart/form-data body instead

    /// Compact JSON, "application/json".
    static Body json(const tessaloom::json& value);
    /// name=value pairs joined by "&", each percent-encoded by percent_encode,
    /// "application/x-www-form-urlencoded".
    static Body form(const std::vector<std::pair<std::string, std::string>>& fields);
    static Body raw(std::string bytes, std::string content_type);
    static Body parts(std::vector<MultipartPart> parts);
};

/// Every byte but A–Z, a–z, 0–9, "-", ".", "_" and "~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

struct BasicAuth {
    std::string user;
    std::string password;
};

/// Whether the body of a reply is read.
enum class BodyRead {
    always,
    /// Only for a 2xx status; other bodies are skipped (a long one by closing the connection),
    /// and the response carries an empty body without error.
    on_success,
};

struct Request {
    Method method = Method::get;
    std::string url;
    Headers headers;  // replace client defaults of the same name; an empty value sends the header empty
    std::optional<Body> body;
    std::optional<std::string> user_agent;             // replaces the client's; "" sends none
    std::optional<std::chrono::milliseconds> timeout;  // whole request; replaces the client's
    std::optional<bool> follow_redirects;              // replaces the client's
    std::optional<BasicAuth> basic_auth;               // never sent to another host on redirect
    std::optional<std::string> bearer_token;           // likewise
    BodyRead read_body = BodyRead::always;
    /// Cancelling ends the request at once (in any phase) with the error "cancelled" (kind cancelled).
    runtime::CancelToken* cancel = nullptr;
    /// Replaces the client's body limit: reading stops there and the body error is set.
    std::optional<std::size_t> max_body_bytes;
};

struct Response {
    int status = 0;
    std::string url;  // the final URL, after redirects, as a browser writes it
    Headers headers;  // of the final reply, in order; names in lower case, values as received
    std::string body;  // bytes after content decoding
    /// Set when the reply's head arrived but its body could not be read in full (time-out, cap,
    /// reset connection, a compressed stream that is corrupt or cut short); `body` then holds
    /// what had arrived.
    std::string body_error;
    FailureKind body_error_kind = FailureKind::other;  // the kind of body_error, when it is set
    int http_version = 0;  // 10, 11, 20

    bool success() const { return status >= 200 && status <= 299; }
    /// Value of the last header with this lower-case name.
    const std::string* header(std::string_view lower_name) const;
    /// The Content-Type value, "" when absent.
    std::string content_type() const;
    /// The body bytes, or the body error.
    Result<std::string_view> bytes() const;
    /// The body decoded to UTF-8 by the charset of Content-Type (a byte-order mark wins; UTF-8
    /// when none is named or the name is unknown; bad bytes become U+FFFD), or the body error.
    Result<std::string> text() const;
    /// The same, moving the body out (it is empty afterwards): a UTF-8 body is not copied.
    Result<std::string> take_text();
};

struct ClientOptions {
    std::string user_agent;  // empty: no User-Agent header
    Headers default_headers;
    std::chrono::milliseconds connect_timeout{0};  // 0: curl's default (300 s)
    std::chrono::milliseconds timeout{0};          // whole request, body included; 0: none
    bool follow_redirects = true;
    long max_redirects = 10;
    bool verify_tls = true;
    std::size_t max_body_bytes = 50 * 1024 * 1024;
    /// A longer body is cut at max_body_bytes and the reply succeeds with that head (for pages
    /// whose head is all that is read), instead of failing with "body exceeds …".
    bool truncate_at_cap = false;
    /// Connect to public addresses only (no loopback, private, link-local …; see
    /// public_address.hpp), on the first request and on redirects: for addresses that outside
    /// pages name. A refused address fails the request with "not a public address". Through a
    /// proxy, which would look names up itself, a name is looked up here first and refused unless
    /// every address it has is public, and redirects are followed here, each checked alike; the
    /// bypass list does not apply.
    bool public_addresses_only = false;
    long max_idle_connections = 8;  // per pooled handle
    /// "host:port:address" entries answered instead of DNS (curl's --resolve), so tests can give
    /// a loopback server any host name.
    std::vector<std::string> resolve;
};

class Client {
public:
    /// Fails on settings no request could be sent with (a user agent or header with line
    /// breaks, a negative limit).
    static Result<Client> build(ClientOptions options = {});

    std::expected<Response, Failure> send(const Request& request) const;
    std::expected<Response, Failure> get(std::string url) const { return send(Request{.url = std::move(url)}); }

    const ClientOptions& options() const;

    struct Impl;

private:
    explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace tessaloom::net
