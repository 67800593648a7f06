#pragma once
// Addresses on the public internet, as opposed to this computer (loopback), the local network
// (private ranges, link-local, carrier-grade NAT) and addresses no host has (unspecified,
// multicast, reserved). Fetches of addresses that outside pages name go to public ones only, so
// a results page cannot make the program reach a router, a local service or this computer.
#include <string_view>

struct sockaddr;

namespace tessaloom::net {

/// Whether an IPv4 or IPv6 socket address is public; any other family is not.
bool is_public_address(const sockaddr* address);

/// Whether a URL host is an IP literal ("127.0.0.1", "[::1]") that is not public. Host names are
/// false: their addresses are checked when the connection is made.
bool is_non_public_ip_literal(std::string_view host);

/// Whether a URL host is "localhost" or a name under it ("a.localhost"), in any case and with or
/// without a final dot: names that always mean this computer, whoever resolves them.
bool is_local_host_name(std::string_view host);

/// Tests serve their pages from loopback: this lets a client built with public_addresses_only
/// reach loopback and private addresses too. Tests only.
void allow_non_public_addresses_for_tests(bool allow);
bool non_public_addresses_allowed_for_tests();

}  // namespace tessaloom::net
