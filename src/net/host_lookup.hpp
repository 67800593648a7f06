#pragma once
// The addresses a host name stands for, looked up by the program itself: a fetch that goes
// through a proxy leaves the lookup to the proxy, so a fetch for public addresses only looks the
// name up here first and checks every address it gets (see http.cpp).
#include <sys/socket.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.hpp"
#include "runtime/cancel.hpp"

namespace tessaloom::net {

struct HostAddress {
    sockaddr_storage socket_address{};
    std::string text;  // "192.0.2.7", "2001:db8::7" (no brackets)
};

/// The addresses of `host` (a name, or an IP literal with or without brackets) for connections
/// to `port`: the entries of `fixed` that name this host and port ("host:port:address[,address…]",
/// as a client's resolve list has them) when there are any, else the system's resolver (the hosts
/// file, DNS …). The lookup ends early with "cancelled" when `cancel` is cancelled and with
/// "connection timed out" at `deadline`, as a connection whose lookup runs out of time does; a
/// name without addresses fails with "could not resolve host".
std::expected<std::vector<HostAddress>, Failure> look_up_host(std::string_view host, int port,
                                                              const std::vector<std::string>& fixed,
                                                              runtime::CancelToken* cancel,
                                                              std::chrono::steady_clock::time_point deadline);

}  // namespace tessaloom::net
