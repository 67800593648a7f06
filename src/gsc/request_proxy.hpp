#pragma once
// One JSON call to Search Console (or its token endpoint) on behalf of the interface, which
// keeps all knowledge of the service: this only forwards the request and reads the reply.
#include <chrono>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/service_origins.hpp"

namespace tessaloom::gsc {

inline constexpr std::chrono::milliseconds kProxyTimeout{120000};

// The only services the proxy reaches, each below its own path: the Search Console API
// ("/webmasters/v3/"), the URL Inspection API ("/v1/urlInspection/") and Google's OAuth token
// endpoint ("/token"). The interface names them by their public https addresses; a request goes
// to the service's origin in the address table (tests point it at a loopback fake).
inline constexpr net::ServiceAddress kSearchConsoleApi{"gsc-search-console", "https://www.googleapis.com"};
inline constexpr net::ServiceAddress kUrlInspectionApi{"gsc-url-inspection", "https://searchconsole.googleapis.com"};
inline constexpr net::ServiceAddress kGoogleTokenEndpoint{"google-oauth-token", "https://oauth2.googleapis.com"};

struct ProxyRequest {
    std::string method;         // GET, PUT, POST, PATCH or DELETE in any case, blanks around allowed
    std::string url;            // the whole request URL
    std::string token;          // bearer token; blank sends no Authorization header
    std::optional<json> body;   // sent as compact JSON when present
    std::string locale = "en-US";
};

/// The reply's JSON value (null for an empty successful reply), or one error text in the
/// caller's language. An address outside the services above is refused before anything is
/// sent: the request carries the user's access token. `timeout` bounds the whole request, body
/// included.
Result<json> proxy_request(const ProxyRequest& request, std::chrono::milliseconds timeout = kProxyTimeout);

}  // namespace tessaloom::gsc
