#pragma once
// Host reading for URLs: domains (with international names through UTS #46), IPv4 in all the
// numeric forms browsers accept, IPv6, and the opaque hosts of non-special schemes.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/url.hpp"

namespace tessaloom::net::url_detail {

enum class HostError : std::uint8_t {
    none,
    empty_host,
    invalid_domain_character,
    invalid_ipv4,
    invalid_ipv6,
    invalid_idna,
};

struct HostOutcome {
    HostError error = HostError::none;
    Url::HostKind kind = Url::HostKind::none;
};

/// Reads `input` (the host text as written, percent-escapes and all) as the host of a special
/// URL (`special`) or of another scheme, and appends its serialisation to `out`. On failure
/// `out` is left as it was.
HostOutcome append_host(std::string& out, std::string_view input, bool special);

}  // namespace tessaloom::net::url_detail
