/*
 * Every REST call here goes through rest_call, which builds the address and credentials, sends the
 * request with its fallback route, and then checks the reply in a fixed order: transport, size
 * cap, body, status, JSON. The public GET and POST functions are thin wrappers around it, while
 * rest_get_all repeats it page by page and merges the elements under the limits below. The only
 * shared state is the HTTP client, built on first use. Failures come back as localized text,
 * except an exceeded cap, which travels as a flag that rest_get_all turns into its own message.
 */
#include "wp/client.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "net/http_status.hpp"
#include "wp/remote_posts.hpp"

namespace tessaloom::wp {
namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

enum class Method { get, post };

// WordPress serves at most 100 terms a page. A broken plugin may claim endless pages, and a hostile
// site may send pages of any size: a listing ends at these bounds, far above what a real site has.
constexpr int kTermPageSize = 100;
// Running out of pages ends the loop and returns what was gathered, whereas passing either of the
// next two limits fails the listing.
constexpr int kMaxTermPages = 1000;
constexpr std::size_t kMaxTerms = 10'000;
constexpr std::size_t kMaxTermBytes = 32 * 1024 * 1024;

// What one page of a listing told besides its elements.
struct PageInfo {
    // Empty when the header is absent or is not a plain number; rest_get_all then judges by the
    // page's length.
    std::optional<std::int64_t> pages;  // X-WP-TotalPages
    std::size_t bytes = 0;              // the body's size
    bool over_cap = false;              // the body was longer than the cap it was read with
};

// One call; `info` (when given) receives the reply's page count and size, its body read up to
// `body_cap` bytes.
Result<json> rest_call(Method method, std::string_view site_url, std::string_view username,
                       std::string_view app_password, std::string_view path, const json* body,
                       std::string_view locale, std::string_view query = {}, PageInfo* info = nullptr,
                       std::optional<std::size_t> body_cap = std::nullopt) {
    const net::Client* client = http_client();
    if (!client) return fail(client_error(locale));
    const std::string site = normalize_site_url(site_url);

    // With path "tags" and query "page=2" the first address ends in "/wp-json/wp/v2/tags?page=2"
    // and the fallback in "/?rest_route=/wp/v2/tags&page=2". The fallback already holds a "?", so
    // its query is joined with "&".
    net::Request request{.method = method == Method::get ? net::Method::get : net::Method::post,
                         .url = fmt::format("{}/wp-json/wp/v2/{}{}{}", site, path, query.empty() ? "" : "?", query),
                         .timeout = kRestTimeout,
                         .basic_auth = credentials(username, app_password),
                         .max_body_bytes = body_cap};
    if (body) request.body = net::Body::json(*body);
    auto sent = send_with_fallback(*client, std::move(request),
                                   fmt::format("{}/?rest_route=/wp/v2/{}{}{}", site, path, query.empty() ? "" : "&", query));
    if (!sent.response)
        return fail(pick_localized(locale, fmt::format("请求 WP {} 失败: {}", path, sent.response.error().text),
                                   fmt::format("WP request {} failed: {}", path, sent.response.error().text)));
    // This must precede reply_text: a body cut off at the cap would otherwise be reported as an
    // ordinary read failure.
    if (info) {
        const std::string* header = sent.response->header("x-wp-totalpages");
        info->pages = header ? count_header_value(*header) : std::nullopt;
        info->bytes = sent.response->body.size();
        // The client stops at the cap, or before the body when its declared length is over it.
        const net::Response& reply = *sent.response;
        // A body error alone may be a broken connection, so it counts as over the cap only when
        // the bytes read reached the cap or the client names that reason.
        info->over_cap = body_cap && !reply.body_error.empty() &&
                         (info->bytes >= *body_cap || reply.body_error_kind == net::FailureKind::over_cap);
        // The error text is empty on purpose; a caller that sets a cap has to look at over_cap
        // before using the error.
        if (info->over_cap) return fail(std::string());
    }

    auto text = reply_text(*sent.response, locale);
    if (!text) return fail(std::move(text.error()));
    // The body is read before the status is judged because the error message quotes it.
    if (!sent.response->success()) return fail(status_error(sent.response->status, *text, locale));
    auto value = parse_json(*text);
    if (!value) return fail(parse_error(locale, value.error()));
    // A listing must be an array, so a GET answered with an object is an error even with a success
    // status. A POST may answer any JSON value.
    if (method == Method::get && !value->is_array())
        return fail(parse_error(locale, fmt::format("expected an array, found {}", json_kind(*value))));
    return value;
}

}  // namespace

const net::Client* http_client() {
    // A function-local static is initialized once even when several threads arrive together, and
    // the pointer handed out stays valid until the program's statics are destroyed.
    static const std::optional<net::Client> client = []() -> std::optional<net::Client> {
        auto built = net::Client::build({.user_agent = kUserAgent,
                                         .timeout = std::chrono::seconds(120),
                                         .max_idle_connections = 8});
        if (!built) return std::nullopt;
        return std::move(*built);
    }();
    return client ? &*client : nullptr;
}

std::string normalize_site_url(std::string_view site_url) {
    std::string_view s = trim_unicode(site_url);
    while (s.ends_with('/')) s.remove_suffix(1);
    if (s.starts_with("http://") || s.starts_with("https://")) return std::string(s);
    return "https://" + std::string(s);
}

net::BasicAuth credentials(std::string_view username, std::string_view app_password) {
    return {std::string(username), std::string(app_password)};
}

std::string client_error(std::string_view locale) {
    return pick_localized(locale, "创建 HTTP 客户端失败", "Failed to create HTTP client");
}

std::string parse_error(std::string_view locale, std::string_view detail) {
    return pick_localized(locale, "解析响应失败: ", "Failed to parse the response: ") + std::string(detail);
}

std::string status_error(int status, std::string_view body, std::string_view locale) {
    return fmt::format("{} {}: {}", pick_localized(locale, "WP 返回错误", "WP returned error"),
                       net::status_with_reason(status), body);
}

Result<std::string> reply_text(const net::Response& response, std::string_view locale) {
    auto text = response.text();
    if (!text) return fail(pick_localized(locale, "读取响应失败: ", "Failed to read the response: ") + text.error());
    return text;
}

Sent send_with_fallback(const net::Client& client, net::Request request, std::string fallback_url) {
    Sent sent{client.send(request)};
    // Only a 404 leads to the second address. A transport failure or another status, such as 401
    // or 500, is returned from the first attempt.
    if (!sent.response || sent.response->status != 404) return sent;
    // Only the address changes; method, credentials, body and cap stay as they were for the second
    // attempt.
    request.url = std::move(fallback_url);
    sent.response = client.send(request);
    sent.fallback_failed = !sent.response;
    return sent;
}

Result<json> rest_get(std::string_view site_url, std::string_view username, std::string_view app_password,
                      std::string_view path, std::string_view locale) {
    return rest_call(Method::get, site_url, username, app_password, path, nullptr, locale);
}

// All or nothing: one failed page fails the listing, and the elements already gathered are
// discarded.
Result<json> rest_get_all(std::string_view site_url, std::string_view username, std::string_view app_password,
                          std::string_view path, std::string_view locale) {
    json all = json::array();
    std::unordered_set<std::int64_t> seen;
    const auto too_many = [&] {
        return fail(pick_localized(
            locale, fmt::format("站点的 {} 超过 {} 个或 {} MiB，已停止读取", path, kMaxTerms, kMaxTermBytes >> 20),
            fmt::format("The site lists more than {} {} or more than {} MiB of them; listing stopped", kMaxTerms, path,
                        kMaxTermBytes >> 20)));
    };
    std::size_t bytes = 0;
    for (int page = 1; page <= kMaxTermPages; ++page) {
        PageInfo info;
        // The cap is what remains of the byte budget plus one, so a reply that exactly uses up the
        // budget still fits and one byte more is noticed. The subtraction cannot wrap, because the
        // loop returns as soon as bytes exceeds kMaxTermBytes.
        auto list = rest_call(Method::get, site_url, username, app_password, path, nullptr, locale,
                              fmt::format("per_page={}&page={}", kTermPageSize, page), &info, kMaxTermBytes - bytes + 1);
        // Checked ahead of the list's own error, which is empty in this case.
        if (info.over_cap) return too_many();
        if (!list) return list;
        bytes += info.bytes;
        const std::optional<std::int64_t>& pages = info.pages;
        // A site that ignores the page number answers the same page again: it brings nothing new.
        bool fresh = false;
        for (auto& term : *list) {
            // Repeated ids are dropped. An element without an integer id cannot be compared, so it
            // is kept and counts as new.
            const auto id = int64_member(term, "id");
            if (id && !seen.insert(*id).second) continue;
            fresh = true;
            all.push_back(std::move(term));
        }
        // Exactly 10,000 elements pass and 10,001 fail, since the check follows the appending.
        if (all.size() > kMaxTerms || bytes > kMaxTermBytes) return too_many();
        // With a page count of 3 the loop ends after page 3. Without one, 100 elements ask for
        // another page and 37 end it. Duplicates count here, and moving elements out has not
        // changed the list's size.
        const bool last = pages ? page >= *pages : list->size() < static_cast<std::size_t>(kTermPageSize);
        if (last || !fresh) break;
    }
    return all;
}

Result<json> rest_post_json(std::string_view site_url, std::string_view username, std::string_view app_password,
                            std::string_view path, const json& body, std::string_view locale) {
    return rest_call(Method::post, site_url, username, app_password, path, &body, locale);
}

}  // namespace tessaloom::wp
