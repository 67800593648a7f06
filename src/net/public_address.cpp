#include "net/public_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace tessaloom::net {
namespace {

std::atomic<bool> g_allow_for_tests{false};

bool is_public_v4(std::uint32_t a) {  // host byte order
    const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return !(in(0x00000000, 8) ||    // "this network"
             in(0x0A000000, 8) ||    // 10/8
             in(0x64400000, 10) ||   // 100.64/10, carrier-grade NAT
             in(0x7F000000, 8) ||    // loopback
             in(0xA9FE0000, 16) ||   // link-local
             in(0xAC100000, 12) ||   // 172.16/12
             in(0xC0000000, 24) ||   // IETF protocol assignments
             in(0xC0A80000, 16) ||   // 192.168/16
             in(0xC6120000, 15) ||   // benchmarking
             in(0xE0000000, 4) ||    // multicast
             in(0xF0000000, 4));     // reserved, broadcast
}

std::uint32_t v4_at(const std::array<std::uint8_t, 16>& b, int at, std::uint8_t mask = 0) {
    return std::uint32_t(b[at] ^ mask) << 24 | std::uint32_t(b[at + 1] ^ mask) << 16 |
           std::uint32_t(b[at + 2] ^ mask) << 8 | std::uint32_t(b[at + 3] ^ mask);
}

bool is_public_v6(const std::array<std::uint8_t, 16>& b) {
    // IPv4-mapped (::ffff:a.b.c.d), the translated form of stateless translators
    // (::ffff:0:a.b.c.d) and the old IPv4-compatible form (::a.b.c.d; :: and ::1 fall in it as
    // 0.0.0.0 and 0.0.0.1): the IPv4 address in them is what a stack, a translator or a proxy
    // may connect to.
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr std::uint8_t kTranslatedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0};
    static constexpr std::uint8_t kCompatiblePrefix[12] = {};
    for (const auto* prefix : {kMappedPrefix, kTranslatedPrefix, kCompatiblePrefix})
        if (std::memcmp(b.data(), prefix, 12) == 0) return is_public_v4(v4_at(b, 12));
    // Forms that carry an IPv4 address and reach it through a translator or a relay: the IPv4
    // address is where the packets end up, so it decides.
    static constexpr std::uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b.data(), kNat64, 12) == 0) return is_public_v4(v4_at(b, 12));  // 64:ff9b::/96
    if (std::memcmp(b.data(), kNat64, 4) == 0 && b[4] == 0 && b[5] == 1)            // 64:ff9b:1::/48
        return is_public_v4(v4_at(b, 12));
    if (b[0] == 0x20 && b[1] == 0x02) return is_public_v4(v4_at(b, 2));  // 6to4 2002::/16
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0)          // Teredo 2001::/32
        return is_public_v4(v4_at(b, 4)) && is_public_v4(v4_at(b, 12, 0xff));  // server; client, inverted
    if ((b[0] & 0xfe) == 0xfc) return false;                    // unique local fc00::/7
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;    // link-local fe80::/10
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;    // old site-local fec0::/10
    if (b[0] == 0xff) return false;                             // multicast
    return true;
}

}  // namespace

bool is_public_address(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        return is_public_v4(ntohl(v4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        std::array<std::uint8_t, 16> bytes;
        std::memcpy(bytes.data(), &v6.sin6_addr, 16);
        return is_public_v6(bytes);
    }
    return false;
}

bool is_non_public_ip_literal(std::string_view host) {
    std::string text(host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return !is_public_v4(ntohl(v4.s_addr));
    in6_addr v6;
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::array<std::uint8_t, 16> bytes;
        std::memcpy(bytes.data(), &v6, 16);
        return !is_public_v6(bytes);
    }
    return false;
}

bool is_local_host_name(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    constexpr std::string_view kName = "localhost";
    if (host.size() < kName.size()) return false;
    const std::string_view tail = host.substr(host.size() - kName.size());
    for (std::size_t i = 0; i < kName.size(); ++i)
        if ((tail[i] | 0x20) != kName[i]) return false;
    return host.size() == kName.size() || host[host.size() - kName.size() - 1] == '.';
}

void allow_non_public_addresses_for_tests(bool allow) { g_allow_for_tests = allow; }
bool non_public_addresses_allowed_for_tests() { return g_allow_for_tests; }

}  // namespace tessaloom::net
