/*
 * Checks, builds and sends one GET to the search service and hands its reply back as text.
 * serpapi_request runs the steps in order: the path must pass a textual check and then survive URL
 * parsing unchanged, the parameters become sorted text pairs, and only then is a client built and
 * the URL sent. Nothing goes over the network until path and parameters are accepted. A reply with
 * an error status becomes the error of the Result, preferably in the service's own words.
 */
#include "commands/serpapi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "net/http_status.hpp"
#include "net/url.hpp"

namespace tessaloom::commands {
namespace {

constexpr std::uint64_t kDefaultTimeoutMs = 60'000;
constexpr std::uint64_t kMinTimeoutMs = 1'000;
constexpr std::uint64_t kMaxTimeoutMs = 300'000;

// Nested objects are written with their members sorted by name, whatever order the caller used.
std::string compact_sorted(const json& value) {
    // The round trip through text rebuilds the value as nlohmann::json, whose objects are
    // std::map, so every nesting level comes out sorted: {"b":1,"a":[2]} becomes {"a":[2],"b":1}.
    // An indent of -1 keeps it on one line without spaces.
    return nlohmann::json::parse(dump_json(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Strings go out bare, without JSON quotes, because the text becomes a query value. Null never
// gets here from serpapi_query_pairs, which leaves such members out.
std::string value_text(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array() || value.is_object()) return compact_sorted(value);
    return dump_json(value);  // numbers
}

// The path a request really reaches is that of its URL as the URL reader reads it, dot segments
// resolved: it must be the very path that was checked.
bool reaches_checked_path(std::string_view path) {
    // "/searches/./x" shows the need for this: it has neither ".." nor "//" and passes the textual
    // check, but parses to "/searches/x", which differs, so it is refused.
    const auto parsed = net::Url::parse(serpapi_url(path, {}));
    return parsed && parsed->pathname() == path;
}

}  // namespace

bool is_allowed_serpapi_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.find("//") != std::string_view::npos || path.find("..") != std::string_view::npos) return false;
    if (path.find_first_of("?#\\ ") != std::string_view::npos) return false;
    // A URL reader drops tabs and line breaks and reads "%2e" as a dot, so such a path could
    // still climb out of the allowed ones once sent; a search id never needs any of them.
    for (const char c : path) {
        // What remains is 0x20 to 0x7e, so DEL and every byte of a non-ASCII UTF-8 character are
        // refused too.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) return false;
    }
    // Refuses the escaped forms of dot, slash and backslash in either letter case, while another
    // escape such as "%41" passes. A "%" at the very end is harmless to substr: it yields a view
    // shorter than two characters, which matches nothing.
    for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
        const std::string_view escape = path.substr(at + 1, 2);
        if (escape.size() == 2 && (escape == "2e" || escape == "2E" || escape == "2f" || escape == "2F" ||
                                   escape == "5c" || escape == "5C"))
            return false;
    }
    // Only "/searches/" is a prefix match; the others must match whole, so "/search/x" is refused.
    return path == "/search" || path == "/account" || path == "/locations.json" || path.starts_with("/searches/");
}

Result<QueryPairs> serpapi_query_pairs(const std::optional<json>& params, const std::optional<std::string>& api_key,
                                       std::string_view locale) {
    const std::string not_object = pick_localized(locale, "params 必须是 JSON 对象", "params must be a JSON object");
    json object = json::object();
    // Absent and JSON null both mean no parameters. The text "null" does not: it goes through the
    // string branch and is refused as not being an object.
    if (params && !params->is_null()) {
        if (params->is_string()) {
            auto parsed = parse_json(params->get_ref<const std::string&>());
            if (!parsed)
                return fail(pick_localized(locale, fmt::format("params 不是有效的 JSON: {}", parsed.error()),
                                           fmt::format("params is not valid JSON: {}", parsed.error())));
            if (!parsed->is_object()) return fail(not_object);
            object = std::move(*parsed);
        } else if (params->is_object()) {
            object = *params;
        } else {
            return fail(not_object);
        }
    }

    // The pointers refer into `object`, which must stay unchanged until the pairs are built. Names
    // compare byte by byte, so "Z" sorts before "a".
    std::vector<const json::object_t::value_type*> members;
    for (const auto& member : object.get_ref<const json::object_t&>()) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });

    QueryPairs pairs;
    for (const auto* member : members) {
        if (member->first == "requestOptions" || member->second.is_null()) continue;
        pairs.emplace_back(member->first, value_text(member->second));
    }
    if (api_key) {
        // A blank key counts as none and leaves an "api_key" member of `params` in place.
        // Otherwise that member is erased before the new one is appended, so the name appears once
        // in the query.
        const std::string_view key = trim_unicode(*api_key);
        if (!key.empty()) {
            std::erase_if(pairs, [](const auto& p) { return p.first == "api_key"; });
            pairs.emplace_back("api_key", std::string(key));
        }
    }
    return pairs;
}

// The path is inserted as it stands while names and values are encoded, so the caller must have
// checked the path first.
std::string serpapi_url(std::string_view path, const QueryPairs& pairs) {
    std::string url = net::service_origin(kSerpApiService);
    url += path;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        url += i == 0 ? '?' : '&';
        url += net::percent_encode(pairs[i].first);
        url += '=';
        url += net::percent_encode(pairs[i].second);
    }
    return url;
}

Result<std::string> serpapi_request(std::optional<std::string> path, std::optional<json> params,
                                    std::optional<std::string> api_key, std::optional<std::uint64_t> timeout_ms,
                                    std::optional<std::string> locale) {
    const std::string language = locale.value_or(std::string(kDefaultLocale));
    const auto say = [&language](std::string_view chinese, std::string_view english, std::string_view detail) {
        return pick_localized(language, fmt::format("{}{}", chinese, detail), fmt::format("{}{}", english, detail));
    };
    // Copied into a string because value_or returns a temporary, and a view into it would dangle
    // after this statement. An absent path means "/search", but a blank one trims to nothing and
    // is refused.
    const std::string trimmed(trim_unicode(path.value_or("/search")));
    // The order matters: the second check builds a URL from the path and runs only once the
    // textual check has passed.
    if (!is_allowed_serpapi_path(trimmed) || !reaches_checked_path(trimmed))
        return fail(say("不支持的 SerpAPI 请求路径: ", "Unsupported SerpAPI path: ", trimmed));

    auto pairs = serpapi_query_pairs(params, api_key, language);
    if (!pairs) return fail(std::move(pairs.error()));

    // Out-of-range values are pulled to the nearest limit rather than refused: 0 becomes 1000 ms,
    // 900000 becomes 300000 ms, and an absent value gives 60000 ms.
    const auto timeout = std::clamp(timeout_ms.value_or(kDefaultTimeoutMs), kMinTimeoutMs, kMaxTimeoutMs);
    auto client = net::Client::build({.timeout = std::chrono::milliseconds(timeout)});
    if (!client) return fail(say("创建 HTTP 客户端失败: ", "Could not create the HTTP client: ", client.error()));

    auto response = client->get(serpapi_url(trimmed, *pairs));
    if (!response) return fail(say("SerpAPI 请求失败: ", "SerpAPI request failed: ", response.error().text));
    auto body = response->text();
    if (!body) return fail(say("读取 SerpAPI 响应失败: ", "Could not read the SerpAPI reply: ", body.error()));
    // Success is tested before blankness, so an empty 2xx reply is still a result and not an
    // error.
    if (response->success()) return std::move(*body);
    // Trimming serves only the blank test; the error carries the body untrimmed.
    if (!trim_unicode(*body).empty()) return fail(std::move(*body));
    return fail(say("SerpAPI 返回错误状态: ", "SerpAPI answered with status ", net::status_with_reason(response->status)));
}

}  // namespace tessaloom::commands
