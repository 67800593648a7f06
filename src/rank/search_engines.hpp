#pragma once
// Where a keyword is searched: the engine named by the caller, the results-page address for a
// keyword, region and language, and the HTTP client that fetches search and result pages.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http.hpp"

namespace tessaloom::rank {

/// "bing" for exactly "bing" (lower case, byte for byte); "google" for anything else.
std::string engine_name(std::string_view engine);

/// The scheme and host the two engines' result pages are requested from. Every search-engine
/// address of the program comes from here, so tests can point both at a loopback fake.
struct SearchOrigins {
    std::string bing = "https://www.bing.com";
    std::string google = "https://www.google.com";
};
SearchOrigins search_origins();
/// Replaces the origins (tests only); a default-constructed value restores the real engines.
void set_search_origins_for_tests(SearchOrigins origins);

/// The results-page URL of `keyword` (percent-encoded) on the engine `engine` names; region and
/// language are inserted as given. Bing takes its market from the region.
std::string build_search_url(std::string_view engine, std::string_view keyword, std::string_view region,
                             std::string_view language);

/// Accept-Language for a language tag: "zh-CN" gives "zh-CN,zh;q=0.9,en;q=0.8".
std::string accept_language(std::string_view language);

/// A new client for search and result pages: the given user agent, browser-like Accept,
/// Accept-Language and Cache-Control headers, 25 s per request, at most 5 redirects. Fails with
/// "创建 HTTP 客户端失败: " and the client's reason.
Result<net::Client> build_serp_client(std::string_view user_agent, std::string_view language);

}  // namespace tessaloom::rank
