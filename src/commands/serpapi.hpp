#pragma once
// The SerpAPI proxy: the interface's SerpAPI client sends every request through here while it
// runs in the desktop window. One GET per call to an allowed path, with the parameters turned
// into a query string in name order; the reply body comes back as text, unparsed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/service_origins.hpp"

namespace tessaloom::commands {

inline constexpr net::ServiceAddress kSerpApiService{"serpapi", "https://serpapi.com"};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

/// "/search", "/account", "/locations.json" or "/searches/…", with no "//", "..", "?", "#",
/// backslash or space anywhere. `path` is already trimmed.
bool is_allowed_serpapi_path(std::string_view path);

/// The members of `params` (an object, the JSON text of one, or absent) as text pairs in name
/// order, "requestOptions" and null members left out; a non-blank `api_key` replaces every
/// "api_key" member and goes last.
Result<QueryPairs> serpapi_query_pairs(const std::optional<json>& params, const std::optional<std::string>& api_key,
                                       std::string_view locale = "zh-CN");

/// The request URL: the service origin, the path and, when there are pairs, "?" and the
/// percent-encoded pairs.
std::string serpapi_url(std::string_view path, const QueryPairs& pairs);

/// `serpapi_request` (its own messages in the language `locale` picks): the reply body of a 2xx answer; otherwise the body itself as the error
/// (the service's JSON error object), or "SerpAPI 返回错误状态: 404 Not Found" when it is blank.
Result<std::string> serpapi_request(std::optional<std::string> path, std::optional<json> params,
                                    std::optional<std::string> api_key, std::optional<std::uint64_t> timeout_ms,
                                    std::optional<std::string> locale);

}  // namespace tessaloom::commands
