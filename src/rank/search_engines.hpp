#pragma once
// Where a keyword is searched: the engine named by the caller, the results-page address for a
// keyword, region and language, and the HTTP client that fetches search and result pages.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http.hpp"
#include "net/service_origins.hpp"

namespace tessaloom::rank {

/// "bing" for exactly "bing" (lower case, byte for byte); "google" for anything else.
std::string engine_name(std::string_view engine);

/// The two engines' result pages. Every search-engine address of the program comes from here
/// (tests point them at a loopback fake through net::set_service_origin_for_tests).
inline constexpr net::ServiceAddress kBingSearch{"bing-search", "https://www.bing.com"};
inline constexpr net::ServiceAddress kGoogleSearch{"google-search", "https://www.google.com"};

/// The results-page URL of `keyword` (percent-encoded) on the engine `engine` names; region and
/// language are inserted as given. Bing takes its market from the region.
std::string build_search_url(std::string_view engine, std::string_view keyword, std::string_view region,
                             std::string_view language);

/// Accept-Language for a language tag: "zh-CN" gives "zh-CN,zh;q=0.9,en;q=0.8".
std::string accept_language(std::string_view language);

/// A new client for search and result pages: the given user agent, browser-like Accept,
/// Accept-Language and Cache-Control headers, 25 s per request, at most 5 redirects. Fails with
/// "创建 HTTP 客户端失败: " and the client's reason
/// (in English for an English `locale`).
Result<net::Client> build_serp_client(std::string_view user_agent, std::string_view language,
                                      std::string_view locale = "zh-CN");

/// What is read of a result page: its head holds the title, the meta tags and usually the main
/// heading.
inline constexpr std::size_t kResultPageBodyCap = 2 * 1024 * 1024;
/// Result pages of one engine page fetched at the same time, so that the sites listed are asked
/// politely.
inline constexpr std::size_t kResultPagesInFlight = 4;

/// The client for the result pages a results page lists: as build_serp_client, but connecting to
/// public addresses only (no loopback, private or link-local ones, redirects included) and
/// reading at most kResultPageBodyCap bytes of a page.
Result<net::Client> build_result_page_client(std::string_view user_agent, std::string_view language,
                                             std::string_view locale = "zh-CN");

}  // namespace tessaloom::rank
