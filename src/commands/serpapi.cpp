#include "commands/serpapi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "net/http_status.hpp"

namespace tessaloom::commands {
namespace {

constexpr std::uint64_t kDefaultTimeoutMs = 60'000;
constexpr std::uint64_t kMinTimeoutMs = 1'000;
constexpr std::uint64_t kMaxTimeoutMs = 300'000;

// Nested objects are written with their members sorted by name, whatever order the caller used.
std::string compact_sorted(const json& value) {
    return nlohmann::json::parse(dump_json(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string value_text(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array() || value.is_object()) return compact_sorted(value);
    return dump_json(value);  // numbers
}

}  // namespace

bool is_allowed_serpapi_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.find("//") != std::string_view::npos || path.find("..") != std::string_view::npos) return false;
    if (path.find_first_of("?#\\ ") != std::string_view::npos) return false;
    return path == "/search" || path == "/account" || path == "/locations.json" || path.starts_with("/searches/");
}

Result<QueryPairs> serpapi_query_pairs(const std::optional<json>& params, const std::optional<std::string>& api_key) {
    json object = json::object();
    if (params && !params->is_null()) {
        if (params->is_string()) {
            auto parsed = parse_json(params->get_ref<const std::string&>());
            if (!parsed) return fail(fmt::format("params 不是有效的 JSON: {}", parsed.error()));
            if (!parsed->is_object()) return fail("params 必须是 JSON 对象");
            object = std::move(*parsed);
        } else if (params->is_object()) {
            object = *params;
        } else {
            return fail("params 必须是 JSON 对象");
        }
    }

    std::vector<const json::object_t::value_type*> members;
    for (const auto& member : object.get_ref<const json::object_t&>()) members.push_back(&member);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });

    QueryPairs pairs;
    for (const auto* member : members) {
        if (member->first == "requestOptions" || member->second.is_null()) continue;
        pairs.emplace_back(member->first, value_text(member->second));
    }
    if (api_key) {
        const std::string_view key = trim_unicode(*api_key);
        if (!key.empty()) {
            std::erase_if(pairs, [](const auto& p) { return p.first == "api_key"; });
            pairs.emplace_back("api_key", std::string(key));
        }
    }
    return pairs;
}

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
                                    std::optional<std::string> api_key, std::optional<std::uint64_t> timeout_ms) {
    const std::string trimmed(trim_unicode(path.value_or("/search")));
    if (!is_allowed_serpapi_path(trimmed)) return fail(fmt::format("不支持的 SerpAPI 请求路径: {}", trimmed));

    auto pairs = serpapi_query_pairs(params, api_key);
    if (!pairs) return fail(std::move(pairs.error()));

    const auto timeout = std::clamp(timeout_ms.value_or(kDefaultTimeoutMs), kMinTimeoutMs, kMaxTimeoutMs);
    auto client = net::Client::build({.timeout = std::chrono::milliseconds(timeout)});
    if (!client) return fail(fmt::format("创建 HTTP 客户端失败: {}", client.error()));

    auto response = client->get(serpapi_url(trimmed, *pairs));
    if (!response) return fail(fmt::format("SerpAPI 请求失败: {}", response.error()));
    auto body = response->text();
    if (!body) return fail(fmt::format("读取 SerpAPI 响应失败: {}", body.error()));
    if (response->success()) return std::move(*body);
    if (!trim_unicode(*body).empty()) return fail(std::move(*body));
    return fail(fmt::format("SerpAPI 返回错误状态: {}", net::status_with_reason(response->status)));
}

}  // namespace tessaloom::commands
