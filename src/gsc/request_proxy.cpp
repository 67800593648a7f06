/*
 * Forwards one request to a short list of Google services and turns the reply into JSON or one
 * error text. proxy_request first has service_url match the caller's address against the list and
 * rebuild it on the service's configured origin, then resolves the method, adds the token and
 * body, and sends. The rebuilt address is the one used for sending, so the token goes out only
 * after a match. No state is kept between calls.
 */
#include "gsc/request_proxy.hpp"

#include <array>
#include <utility>

#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "net/http_status.hpp"
#include "net/url.hpp"

namespace tessaloom::gsc {
namespace {

// Compares exactly, so the caller must pass upper case without blanks; proxy_request trims and
// raises the name first, turning " patch " into "PATCH". A name outside the table, such as "HEAD",
// gives nullopt.
std::optional<net::Method> method_named(std::string_view upper) {
    static constexpr std::array<std::pair<std::string_view, net::Method>, 5> kMethods{{
        {"GET", net::Method::get},
        {"PUT", net::Method::put},
        {"POST", net::Method::post},
        {"PATCH", net::Method::patch},
        {"DELETE", net::Method::del},
    }};
    for (const auto& [name, method] : kMethods)
        if (name == upper) return method;
    return std::nullopt;
}

// Changes a to z alone and does not depend on the process locale; bytes of multi-byte characters
// pass through unchanged.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Holds a reference, so an entry must name an object that outlives the table, as the
// namespace-level constants do.
struct AllowedTarget {
    const net::ServiceAddress& service;
    std::string_view path;  // a prefix when it ends in "/", else the whole path
};

// The closing slash decides how an entry matches: "/webmasters/v3/" admits whatever lies below it,
// while "/token" admits that path alone and refuses "/token/x". Dropping the slash from a prefix
// would turn it into a single path.
constexpr AllowedTarget kAllowedTargets[] = {
    {kSearchConsoleApi, "/webmasters/v3/"},
    {kUrlInspectionApi, "/v1/urlInspection/"},
    {kGoogleTokenEndpoint, "/token"},
};

// The address the request really goes to, when `url` names one of the allowed services by its
// public https address (no user name or password; dot segments already resolved by the parser).
std::optional<std::string> service_url(std::string_view url) {
    auto parsed = net::Url::parse(trim_unicode(url));
    if (!parsed || !parsed->username().empty() || !parsed->password().empty()) return std::nullopt;
    for (const auto& target : kAllowedTargets) {
        // Compares the whole origin, so another scheme, host or port does not match, nor does a
        // longer host name that merely begins like an allowed one.
        if (parsed->origin() != target.service.origin) continue;
        std::string_view path = parsed->pathname();
        bool inside = target.path.ends_with('/') ? path.starts_with(target.path) : path == target.path;
        // Puts the address together from the table's origin and the parsed path and query:
        // "/webmasters/v3/sites" with "?a=1" keeps both, and a fragment is left out.
        if (inside) return net::service_origin(target.service) + std::string(path) + std::string(parsed->search());
    }
    return std::nullopt;
}

}  // namespace

Result<json> proxy_request(const ProxyRequest& request, std::chrono::milliseconds timeout) {
    const std::string& locale = request.locale;
    auto text = [&](std::string_view zh, std::string_view en) { return pick_localized(locale, zh, en); };

    if (trim_unicode(request.url).empty()) return fail(text("GSC 请求地址不能为空", "GSC request URL must not be empty"));
    auto url = service_url(request.url);
    if (!url)
        return fail(text("GSC 请求只能发往 Search Console 或 Google 令牌地址（https）",
                         "GSC requests may only go to Search Console or Google's token endpoint over https") +
                    ": " + request.url);

    auto client = net::Client::build({.timeout = timeout});
    if (!client) return fail(text("创建 HTTP 客户端失败", "Failed to create HTTP client") + ": " + client.error());

    auto method = method_named(ascii_upper(trim_unicode(request.method)));
    if (!method) return fail(text("不支持的 HTTP 方法", "Unsupported HTTP method") + ": " + request.method);

    net::Request http{.method = *method, .url = *url};
    http.headers.push_back({"Content-Type", "application/json"});
    // A blank token leaves `bearer_token` untouched; otherwise the trimmed text is sent, since a
    // stray line break from pasting has no place in a header.
    if (std::string_view token = trim_unicode(request.token); !token.empty()) http.bearer_token = std::string(token);
    if (request.body) http.body = net::Body::raw(dump_json(*request.body), "application/json");

    auto response = client->send(http);
    if (!response)
        return fail(text("请求 Google Search Console 失败", "Failed to request Google Search Console") + ": " +
                    response.error().text);

    // The body is read before the status is looked at: a failed read wins over an error status.
    auto body = response->text();
    if (!body) return fail(text("读取 GSC 响应失败", "Failed to read GSC response") + ": " + body.error());

    if (!response->success())
        return fail(text("GSC 返回错误", "GSC returned error") + " " + net::status_with_reason(response->status) + ": " +
                    *body);

    // Handled before parsing because empty text is not valid JSON; a successful delete, for
    // example, may answer with no body.
    if (body->empty()) return json(nullptr);
    auto parsed = parse_json(*body);
    if (!parsed)
        return fail(text("解析 GSC 响应失败", "Failed to parse GSC response") + ": " + parsed.error() + " | " +
                    text("原始响应", "Raw response") + ": " + *body);
    return parsed;
}

}  // namespace tessaloom::gsc
