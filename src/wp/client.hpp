#pragma once
// The WordPress REST client: one HTTP client for the whole process, the site address as the user
// typed it made usable, Basic authentication with the site's application password, and the two
// request routines that try the pretty-permalink route first and the "?rest_route=" form when the
// first answers 404.
//
//   auto cats = wp::rest_get(site, user, password, "categories", locale);   // a JSON array, or the error
//
// Every failure is one text in the caller's language (`locale`, as pick_localized reads it). The password travels only in the Authorization header, which
// the HTTP client never writes anywhere and never sends to another host on a redirect.
#include <chrono>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/http.hpp"

namespace tessaloom::wp {

/// The process-wide client: built on first use, shared by every WordPress call; nullptr when
/// building it failed (it is not tried again).
const net::Client* http_client();

/// "创建 HTTP 客户端失败": every WordPress operation's first failure.
std::string client_error(std::string_view locale);

/// Trimmed (Unicode white space), every trailing "/" removed, "https://" put in front unless the
/// text starts with "http://" or "https://" (exactly, in lower case).
std::string normalize_site_url(std::string_view site_url);

/// The site's credentials as they travel with every request.
net::BasicAuth credentials(std::string_view username, std::string_view app_password);

/// "解析响应失败: <detail>": the site's reply is not the JSON expected.
std::string parse_error(std::string_view locale, std::string_view detail);

/// "WP 返回错误 404 Not Found: <body>".
std::string status_error(int status, std::string_view body, std::string_view locale);

/// "读取响应失败: …" when the reply's body could not be read in full; its text otherwise.
Result<std::string> reply_text(const net::Response& response, std::string_view locale);

/// Sends `request`; when its reply is exactly 404, sends it once more to `fallback_url` and
/// answers that reply whatever its status. The error is the client's text of the request that
/// failed, and `fallback_failed` tells which one it was.
struct Sent {
    std::expected<net::Response, net::Failure> response;
    bool fallback_failed = false;
};
Sent send_with_fallback(const net::Client& client, net::Request request, std::string fallback_url);

/// GET of site + "/wp-json/wp/v2/" + path (30 s, 404 fallback to "/?rest_route=/wp/v2/" + path):
/// the elements of the JSON array the site answers.
Result<json> rest_get(std::string_view site_url, std::string_view username, std::string_view app_password,
                      std::string_view path, std::string_view locale);

/// Every element of a listing that WordPress serves in pages (a taxonomy's terms): pages of 100
/// ("per_page=100&page=N") until the reply's X-WP-TotalPages, or, without that header, until a
/// short page. More than 10,000 elements or 32 MiB of replies fail with a message saying so.
Result<json> rest_get_all(std::string_view site_url, std::string_view username, std::string_view app_password,
                          std::string_view path, std::string_view locale);

/// POST of `body` as JSON to the same two addresses: the JSON value the site answers.
Result<json> rest_post_json(std::string_view site_url, std::string_view username, std::string_view app_password,
                            std::string_view path, const json& body, std::string_view locale);

inline constexpr std::chrono::seconds kRestTimeout{30};

}  // namespace tessaloom::wp
