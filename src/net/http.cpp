#include "net/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "base/text.hpp"
#include "net/content_decoding.hpp"
#include "net/host_lookup.hpp"
#include "net/http_errors.hpp"
#include "net/public_address.hpp"
#include "net/url.hpp"

namespace tessaloom::net {
namespace {

// A reply body we skip is drained this far to keep the connection; a longer one closes it.
constexpr std::size_t kDiscardLimit = 256 * 1024;
constexpr std::size_t kIdleSessionsKept = 64;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n", 0) != std::string_view::npos || s.find('\0') != std::string_view::npos; }

bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c <= ' ' || c == ':' || c == 0x7F) return false;
    return true;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string first_set(std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (auto v = env(n); !v.empty()) return v;
    return {};
}

struct ProxySettings {
    std::string http;
    std::string https;
    std::string bypass;  // curl's NOPROXY syntax
};

ProxySettings proxies_from_environment() {
    ProxySettings p;
    p.http = first_set({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
    p.https = first_set({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    p.bypass = first_set({"no_proxy", "NO_PROXY"});
    if (!p.bypass.empty()) p.bypass += ",";
    p.bypass += "localhost,127.0.0.0/8,::1";
    return p;
}

// One curl easy handle with the multi handle that drives it. The multi handle holds the live
// connections the handle reuses, and lets a cancel wake a waiting poll at once.
struct Session {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};

    explicit Session(long max_connections) : easy(curl_easy_init()), multi(curl_multi_init()) {
        if (multi) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, max_connections);
    }
    ~Session() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

bool append(Slist& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return false;
    list.release();
    list.reset(next);
    return true;
}

std::unexpected<Failure> failed(FailureKind kind, std::string text) {
    return std::unexpected(Failure{kind, std::move(text)});
}

// State of one transfer, filled by curl's callbacks.
struct Transfer {
    std::size_t cap = 0;
    bool follow = true;
    bool expects_body = true;  // false for HEAD, whose Content-Length describes a body never sent
    BodyRead read_body = BodyRead::always;

    Response response;
    int head_status = 0;
    bool head_ended = false;
    bool head_has_location = false;
    bool final_head = false;
    bool saw_redirect = false;
    bool discard = false;
    std::size_t discarded = 0;
    bool discard_overflow = false;
    bool cap_exceeded = false;
    bool truncate_at_cap = false;  // keep the first `cap` bytes and end the transfer there
    bool truncated = false;
    // Public addresses only: each redirect's target is checked before curl follows it (through a
    // proxy no socket of ours goes to the target, so the socket check never sees it).
    CURL* easy = nullptr;
    bool check_redirects = false;
    bool refused_redirect = false;
    // Made from the final head's Content-Encoding when the first body byte arrives.
    std::unique_ptr<ContentDecoder> decoder;
    std::string decode_error;

    void end_of_head() {
        if (final_head || (head_status >= 100 && head_status < 200)) return;
        if (follow && head_status >= 300 && head_status < 400 && head_has_location) {
            saw_redirect = true;  // curl follows it; its headers are not the reply's
            if (check_redirects && !redirect_is_public()) refused_redirect = true;
            return;
        }
        final_head = true;
        response.status = head_status;
        if (read_body == BodyRead::on_success && !response.success()) discard = true;
    }

    bool redirect_is_public() const {
        const std::string* location = response.header("location");
        char* current = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
        const auto base = Url::parse(current ? current : "");
        const auto target = location && base ? Url::parse(*location, &*base) : std::nullopt;
        return target && !is_non_public_ip_literal(target->host()) && !is_local_host_name(target->host());
    }

    // Refuses a plain body whose declared length is over the cap before reading any of it.
    bool declared_length_fits() {
        if (!expects_body || discard || truncate_at_cap || response.header("content-encoding")) return true;
        const std::string* length = response.header("content-length");
        if (!length) return true;
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
        if (ec != std::errc() || end != length->data() + length->size()) return true;
        if (n > cap) {
            cap_exceeded = true;
            return false;
        }
        response.body.reserve(std::min<std::size_t>(n, 4 << 20));  // a declared length may lie
        return true;
    }

    // Every Content-Encoding header of the reply, in order, as one list.
    std::string content_encoding() const {
        std::string codings;
        for (const auto& h : response.headers)
            if (h.name == "content-encoding") codings += h.value + ",";
        return codings;
    }

    // Keeps decoded body bytes up to the cap; false ends the transfer.
    bool keep(std::string_view bytes) {
        if (bytes.size() > cap - response.body.size()) {
            if (truncate_at_cap) {
                response.body.append(bytes.substr(0, cap - response.body.size()));
                truncated = true;  // what was kept is the reply's body
                return false;
            }
            cap_exceeded = true;
            return false;
        }
        response.body.append(bytes);
        return true;
    }
};

// Opens the socket of a connection only to a public address: the address curl resolved, for
// the first request and for every redirect alike.
curl_socket_t open_public_socket(void*, curlsocktype, curl_sockaddr* address) {
    if (!is_public_address(&address->addr)) return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        t.response.headers.clear();
        t.head_has_location = false;
        t.final_head = false;
        t.discard = false;
        t.head_status = 0;
        t.head_ended = false;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            const std::string_view code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), t.head_status);
        }
        return n;
    }
    if (line.empty()) {
        t.head_ended = true;
        const bool was_final = t.final_head;
        t.end_of_head();
        if (t.refused_redirect) return 0;
        if (!was_final && t.final_head && !t.declared_length_fits()) return 0;
        return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
        auto& value = t.response.headers.back().value;
        value += ' ';
        value += trim_ascii(line);  // an obsolete folded line continues the previous value
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    Header h{ascii_lower(line.substr(0, colon)), std::string(line.substr(colon + 1))};
    while (!h.value.empty() && (h.value.front() == ' ' || h.value.front() == '\t')) h.value.erase(0, 1);
    while (!h.value.empty() && (h.value.back() == ' ' || h.value.back() == '\t')) h.value.pop_back();
    if (h.name == "location" && !h.value.empty()) t.head_has_location = true;
    t.response.headers.push_back(std::move(h));
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.discard) {
        t.discarded += n;
        if (t.discarded <= kDiscardLimit) return n;
        t.discard_overflow = true;
        return 0;
    }
    if (!t.decoder) {
        auto decoder = ContentDecoder::for_header(t.content_encoding());
        if (!decoder) {
            t.decode_error = decoder.error();
            return 0;
        }
        t.decoder = std::move(*decoder);
    }
    const auto go = t.decoder->write({data, n}, [&t](std::string_view bytes) { return t.keep(bytes); });
    if (!go) {
        t.decode_error = go.error();
        return 0;
    }
    return *go ? n : 0;
}

}  // namespace

// ---- the client ---------------------------------------------------------------------------------

// One request on the wire: the request as asked, or one leg of a redirect chain followed here.
struct Hop {
    std::string url;  // without its fragment
    Method method = Method::get;
    bool send_body = true;         // false once a redirect turned the request into a GET
    bool send_credentials = true;  // false once a redirect left the first origin
    bool follow = true;            // curl follows redirects itself
    bool redirected = false;       // reached through a redirect
    std::chrono::milliseconds timeout{0};
    std::string proxy;       // empty: none
    bool public_only = false;
    std::string connect_to;  // curl's "host:port:address:port": where the connection goes instead
};

struct Client::Impl {
    ClientOptions options;
    ProxySettings proxies;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    Slist resolve;

    std::mutex pool_mutex;
    std::vector<std::unique_ptr<Session>> idle;

    ~Impl() {
        idle.clear();
        if (share) curl_share_cleanup(share);
    }

    std::unique_ptr<Session> take_session() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                auto s = std::move(idle.back());
                idle.pop_back();
                return s;
            }
        }
        auto s = std::make_unique<Session>(options.max_idle_connections);
        if (!s->easy || !s->multi) return nullptr;
        return s;
    }

    void return_session(std::unique_ptr<Session> s) {
        std::lock_guard lock(pool_mutex);
        if (idle.size() < kIdleSessionsKept) idle.push_back(std::move(s));
    }

    std::expected<Response, Failure> send(const Request& request);
    std::expected<Response, Failure> send_checked_through_proxy(const Request& request, Hop hop, Url url);
    std::expected<Response, Failure> perform(const Request& request, const Hop& hop);
};

namespace {

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Client::Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Client::Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

Result<Client> Client::build(ClientOptions options) {
    global_init();
    if (has_line_break(options.user_agent)) return fail("invalid user agent");
    for (const auto& h : options.default_headers)
        if (!valid_header_name(h.name) || has_line_break(h.value)) return fail("invalid header " + h.name);
    if (options.max_redirects < 0 || options.max_idle_connections < 1 || options.connect_timeout.count() < 0 ||
        options.timeout.count() < 0)
        return fail("invalid client settings");

    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    impl->proxies = proxies_from_environment();
    for (const auto& entry : impl->options.resolve)
        if (has_line_break(entry) || !append(impl->resolve, entry)) return fail("invalid resolve entry");

    // DNS answers and TLS sessions are shared by every handle of the client. Live connections
    // are not: curl's shared connection cache is not safe across threads, so each pooled handle
    // keeps its own and a thread that reuses a handle reuses its connections.
    impl->share = curl_share_init();
    if (!impl->share) return fail("out of memory");
    curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
    curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return Client(std::move(impl));
}

const ClientOptions& Client::options() const { return impl_->options; }

std::expected<Response, Failure> Client::send(const Request& request) const {
    const auto impl = impl_;  // keeps the pool alive even if the last other copy goes meanwhile
    return impl->send(request);
}

std::expected<Response, Failure> Client::Impl::send(const Request& request) {
    // Read the URL as a browser would (blanks, backslashes, international names), and never
    // let curl guess a scheme for an address that has none.
    auto parsed = Url::parse_or_error(request.url);
    if (!parsed) return failed(FailureKind::refused, "invalid URL: " + parsed.error());
    if (parsed->scheme() != "http" && parsed->scheme() != "https")
        return failed(FailureKind::refused, "unsupported scheme");
    const bool public_only = options.public_addresses_only && !non_public_addresses_allowed_for_tests();
    if (public_only && (is_non_public_ip_literal(parsed->host()) || is_local_host_name(parsed->host())))
        return failed(FailureKind::refused, "not a public address");

    Hop hop;
    hop.url = std::string(parsed->href_without_fragment());
    hop.method = request.method;
    hop.follow = request.follow_redirects.value_or(options.follow_redirects);
    hop.timeout = request.timeout.value_or(options.timeout);
    hop.proxy = parsed->scheme() == "https" ? proxies.https : proxies.http;
    hop.public_only = public_only;
    if (public_only && !hop.proxy.empty()) return send_checked_through_proxy(request, std::move(hop), std::move(*parsed));
    return perform(request, hop);
}

namespace {

bool same_origin(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

std::uint16_t port_of(const Url& url) { return url.port().value_or(url.scheme() == "https" ? 443 : 80); }

}  // namespace

// Through a proxy no socket of ours goes to the target: the proxy looks its name up and
// connects. So the name is looked up here and refused unless every address it has is public,
// and the connection is pinned to the address checked: an https request asks the proxy to
// CONNECT to that address rather than the name (TLS still verifies the name), and a SOCKS proxy
// is given the address for every request. A plain http request through an HTTP proxy names its
// host in the request itself: the proxy looks the name up again, so a name whose addresses
// change between the two lookups can still lead that proxy elsewhere. Redirects are followed
// here, one hop at a time, so that every target is looked up, checked and pinned the same way.
std::expected<Response, Failure> Client::Impl::send_checked_through_proxy(const Request& request, Hop hop, Url url) {
    using Clock = std::chrono::steady_clock;
    const bool follow = hop.follow;
    hop.follow = false;
    const Url first = url;
    const auto whole = hop.timeout;
    const auto started = Clock::now();
    // A SOCKS proxy is told the address to connect to for every request.
    const bool socks_proxy = ascii_lower(hop.proxy).starts_with("socks");
    for (long redirects = 0;; ++redirects) {
        if (is_non_public_ip_literal(url.host()) || is_local_host_name(url.host()))
            return failed(FailureKind::refused, "not a public address");
        auto deadline = whole.count() > 0 ? started + whole : Clock::time_point::max();
        if (options.connect_timeout.count() > 0) deadline = std::min(deadline, Clock::now() + options.connect_timeout);
        const std::uint16_t port = port_of(url);
        const auto addresses = look_up_host(url.host(), port, options.resolve, request.cancel, deadline);
        if (!addresses) return std::unexpected(addresses.error());
        const HostAddress* pinned = nullptr;
        for (const auto& address : *addresses) {
            if (!is_public_address(reinterpret_cast<const sockaddr*>(&address.socket_address)))
                return failed(FailureKind::refused, "not a public address");
            // A proxy is likelier to reach an IPv4 address than an IPv6 one.
            if (!pinned || (pinned->socket_address.ss_family != AF_INET && address.socket_address.ss_family == AF_INET))
                pinned = &address;
        }
        const bool v6 = pinned->socket_address.ss_family == AF_INET6;
        const bool literal = url.host_kind() == Url::HostKind::ipv4 || url.host_kind() == Url::HostKind::ipv6;
        // curl would tunnel a pinned plain http request too, and many proxies refuse a tunnel to
        // any port but 443: such a request names its host to the proxy instead.
        const bool pinnable = url.scheme() == "https" || socks_proxy;
        hop.connect_to = literal || !pinnable ? std::string()
                                              : fmt::format("{}:{}:{}{}{}:{}", url.host(), port, v6 ? "[" : "",
                                                            pinned->text, v6 ? "]" : "", port);
        if (whole.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + whole - Clock::now());
            if (left.count() <= 0) return failed(FailureKind::timed_out, "operation timed out");
            hop.timeout = left;
        }

        auto response = perform(request, hop);
        if (!response || !follow) return response;
        const std::string* location = response->header("location");
        if (response->status < 300 || response->status > 399 || !location || location->empty()) return response;
        if (redirects == options.max_redirects) return failed(FailureKind::bad_redirect, "too many redirects");
        auto next = Url::parse(*location, &url);
        if (!next) return failed(FailureKind::bad_redirect, "invalid redirect URL");
        if (next->scheme() != "http" && next->scheme() != "https")
            return failed(FailureKind::bad_redirect, "redirect to unsupported scheme");
        // As curl follows redirects: 303 turns any request but HEAD into a GET, 301 and 302 a POST.
        const bool to_get = (response->status == 303 && hop.method != Method::head) ||
                            ((response->status == 301 || response->status == 302) && hop.method == Method::post);
        if (to_get) {
            hop.method = Method::get;
            hop.send_body = false;
        }
        if (!same_origin(*next, first)) hop.send_credentials = false;
        url = std::move(*next);
        hop.url = std::string(url.href_without_fragment());
        hop.redirected = true;
    }
}

std::expected<Response, Failure> Client::Impl::perform(const Request& request, const Hop& hop) {
    const std::string& url = hop.url;
    const bool public_only = hop.public_only;
    static const std::optional<Body> kNoBody;
    const std::optional<Body>& body = hop.send_body ? request.body : kNoBody;
    const bool send_credentials = hop.send_credentials;

    Slist headers;
    const auto overridden = [&](std::string_view name) {
        for (const auto& h : request.headers)
            if (iequals_ascii(h.name, name)) return true;
        return false;
    };
    const auto add_header = [&](const Header& h) {
        // "Name;" is curl's way to send a header with an empty value.
        return append(headers, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    };
    for (const auto& h : options.default_headers)
        if (!overridden(h.name) && !add_header(h)) return failed(FailureKind::other, "out of memory");
    for (const auto& h : request.headers) {
        if (!valid_header_name(h.name) || has_line_break(h.value))
            return failed(FailureKind::refused, "invalid header " + h.name);
        if (!add_header(h)) return failed(FailureKind::other, "out of memory");
    }
    if (body && body->multipart.empty() && !body->content_type.empty() && !overridden("Content-Type")) {
        if (has_line_break(body->content_type)) return failed(FailureKind::refused, "invalid header Content-Type");
        if (!add_header({"Content-Type", body->content_type}))
            return failed(FailureKind::other, "out of memory");
    }
    if (!overridden("Expect") && !append(headers, "Expect:"))  // no 100-continue wait
        return failed(FailureKind::other, "out of memory");
    // Bodies are decoded here, not by curl (see content_decoding.hpp), so curl is told nothing.
    const bool default_encoding = std::ranges::any_of(
        options.default_headers, [](const Header& h) { return iequals_ascii(h.name, "Accept-Encoding"); });
    if (!overridden("Accept-Encoding") && !default_encoding &&
        !append(headers, "Accept-Encoding: " + std::string(kAcceptedEncodings)))
        return failed(FailureKind::other, "out of memory");

    const std::string& user_agent = request.user_agent ? *request.user_agent : options.user_agent;
    if (has_line_break(user_agent)) return failed(FailureKind::refused, "invalid user agent");
    if (request.basic_auth && (has_line_break(request.basic_auth->user) || has_line_break(request.basic_auth->password)))
        return failed(FailureKind::refused, "invalid credentials");
    if (request.bearer_token && has_line_break(*request.bearer_token))
        return failed(FailureKind::refused, "invalid credentials");

    auto session = take_session();
    if (!session) return failed(FailureKind::other, "out of memory");
    CURL* e = session->easy;
    curl_easy_reset(e);
    session->errbuf[0] = '\0';

    Transfer t;
    t.cap = request.max_body_bytes.value_or(options.max_body_bytes);
    t.truncate_at_cap = options.truncate_at_cap;
    t.follow = hop.follow;
    t.expects_body = hop.method != Method::head;
    t.read_body = t.expects_body ? request.read_body : BodyRead::always;

    const auto timeout = hop.timeout;
    const std::string& proxy = hop.proxy;

    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, session->errbuf);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.follow ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, options.verify_tls ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, options.verify_tls ? 2L : 0L);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    // A fetch for public addresses only never bypasses a proxy: the bypass list is made for this
    // computer and the local network, which such a fetch must not reach.
    curl_easy_setopt(e, CURLOPT_NOPROXY, public_only && !proxy.empty() ? "" : proxies.bypass.c_str());
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
    // Directly, every socket is checked as it is opened, for the address curl is about to
    // connect to: no later lookup can change it. Through a proxy the socket goes to the proxy,
    // which may well be local; the target was checked and pinned before (see above).
    if (public_only && proxy.empty()) curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
    Slist connect_to;
    if (!hop.connect_to.empty()) {
        if (!append(connect_to, hop.connect_to)) return failed(FailureKind::other, "out of memory");
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get());
    }
    if (!user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    t.easy = e;
    t.check_redirects = public_only;
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    if (request.basic_auth && send_credentials) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_USERNAME, request.basic_auth->user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
    } else if (request.bearer_token && send_credentials) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(e, CURLOPT_XOAUTH2_BEARER, request.bearer_token->c_str());
    }

    Mime mime;
    static const std::string kEmpty;
    const bool has_body_method = hop.method == Method::post || hop.method == Method::put || hop.method == Method::patch;
    if (body && !body->multipart.empty()) {
        mime.reset(curl_mime_init(e));
        for (const auto& p : body->multipart) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, p.name.c_str());
            curl_mime_data(part, p.data.data(), p.data.size());
            if (!p.filename.empty()) curl_mime_filename(part, p.filename.c_str());
            if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
    } else if (body || has_body_method) {
        const std::string& bytes = body ? body->bytes : kEmpty;
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes.data());
    } else if (hop.method == Method::head) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    if (hop.method == Method::put || hop.method == Method::patch || hop.method == Method::del ||
        (hop.method == Method::get && body))
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_name(hop.method).data());

    // Drive the transfer on this thread; a cancel wakes the poll.
    CURLM* m = session->multi;
    curl_multi_add_handle(m, e);
    std::uint64_t waker = 0;
    if (request.cancel) waker = request.cancel->add_waker([m] { curl_multi_wakeup(m); });
    bool cancelled = false;
    CURLcode code = CURLE_OK;
    for (;;) {
        if (request.cancel && request.cancel->cancelled()) {
            cancelled = true;
            break;
        }
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m, &running);
        if (mc != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m, &queued))
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            break;
        }
        curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
    if (request.cancel) request.cancel->remove_waker(waker);
    curl_multi_remove_handle(m, e);

    Response& r = t.response;
    long version = 0;
    curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
    r.http_version = version == CURL_HTTP_VERSION_1_0 ? 10 : version == CURL_HTTP_VERSION_1_1 ? 11
                     : version == CURL_HTTP_VERSION_2_0 ? 20 : version == CURL_HTTP_VERSION_3 ? 30 : 0;
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) {
        const auto final_url = Url::parse(effective);
        r.url = final_url ? final_url->href() : std::string(effective);
    }
    // The session goes back to the pool below, where another request may reuse its buffer.
    const std::string detail = session->errbuf;
    ErrorContext context{.code = code,
                         .os_errno = 0,
                         .connected = false,
                         .redirected = t.saw_redirect || hop.redirected,
                         .in_head = t.head_status != 0 && !t.head_ended,
                         .cap = t.cap,
                         .detail = detail.c_str()};
    if (code != CURLE_OK && !cancelled) {
        long os_errno = 0;
        curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &os_errno);
        curl_off_t connect_time = 0;
        curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connect_time);
        context.os_errno = os_errno;
        context.connected = connect_time > 0;
    }
    return_session(std::move(session));

    if (cancelled) return failed(FailureKind::cancelled, "cancelled");
    if (t.refused_redirect) return failed(FailureKind::refused, "not a public address");
    if (t.cap_exceeded) context.code = CURLE_FILESIZE_EXCEEDED;
    if (!t.decode_error.empty()) {
        r.body_error = t.decode_error;
        r.body_error_kind = FailureKind::bad_body;
        return std::move(r);
    }
    if (code == CURLE_OK || (t.discard && t.discard_overflow) || (t.truncated && t.final_head)) {
        if (t.discard) r.body.clear();
        if (!t.final_head) r.status = static_cast<int>(t.head_status);
        // A body whose compressed stream stops short reached curl whole, yet is not.
        if (code == CURLE_OK && !t.discard && t.decoder)
            if (auto whole = t.decoder->finish(); !whole) {
                r.body_error = whole.error();
                r.body_error_kind = FailureKind::bad_body;
            }
        return std::move(r);
    }
    if (!t.final_head) return std::unexpected(describe_transfer_error(context));
    auto [kind, text] = describe_transfer_error(context);
    r.body_error = std::move(text);
    r.body_error_kind = kind;
    return std::move(r);
}

}  // namespace tessaloom::net
