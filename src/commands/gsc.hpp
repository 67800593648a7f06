#pragma once
// Search Console: the request proxy the interface's client sends every call through, and the
// loopback sign-in.
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::commands {

/// `gsc_request`: one JSON call; the reply's JSON value (null for an empty successful reply).
Result<json> gsc_request(std::string method, std::string url, std::string token, std::optional<json> body,
                         std::optional<std::string> locale);

/// `gsc_oauth_start`: the sign-in in the user's browser; the token endpoint's JSON unchanged.
Result<json> gsc_oauth_start(std::string client_id, std::string client_secret, std::string redirect_uri,
                             std::string auth_uri, std::string token_uri, std::optional<std::string> locale);

}  // namespace tessaloom::commands
