#pragma once
// Where the outside services live. Each module names its services once, with the public origin:
//
//   inline constexpr net::ServiceAddress kSerpApi{"serpapi", "https://serpapi.com"};
//   std::string url = net::service_origin(kSerpApi) + "/search";
//
// Tests send a service to a loopback fake with set_service_origin_for_tests("serpapi",
// server.origin()); nothing else changes an origin, so the program itself always talks to the
// public addresses.
#include <string>
#include <string_view>

namespace tessaloom::net {

struct ServiceAddress {
    std::string_view name;    // unique key, e.g. "bing-web"
    std::string_view origin;  // scheme and host, no trailing "/": "https://www.bing.com"
};

/// The origin to use for `service`: its public origin unless a test redirected it.
std::string service_origin(const ServiceAddress& service);

/// Redirects the service named `name` to `origin` ("http://127.0.0.1:PORT"); an empty origin
/// restores the public one. Tests only.
void set_service_origin_for_tests(std::string_view name, std::string origin);

}  // namespace tessaloom::net
