#pragma once
// One JSON call to Search Console (or its token endpoint) on behalf of the interface, which
// keeps all knowledge of the service: this only forwards the request and reads the reply.
#include <chrono>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::gsc {

inline constexpr std::chrono::milliseconds kProxyTimeout{120000};

struct ProxyRequest {
    std::string method;         // GET, PUT, POST, PATCH or DELETE in any case, blanks around allowed
    std::string url;            // the whole request URL
    std::string token;          // bearer token; blank sends no Authorization header
    std::optional<json> body;   // sent as compact JSON when present
    std::string locale = "en-US";
};

/// The reply's JSON value (null for an empty successful reply), or one error text in the
/// caller's language. `timeout` bounds the whole request, body included.
Result<json> proxy_request(const ProxyRequest& request, std::chrono::milliseconds timeout = kProxyTimeout);

}  // namespace tessaloom::gsc
