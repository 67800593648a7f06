#include "net/public_address.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

// IPv6 forms that carry an IPv4 address are judged by that address: a stack, a translator
// (NAT64, SIIT) or a relay (6to4, Teredo) delivers the packets there.
TEST(PublicAddress, EmbeddedIpv4DecidesForTranslatedAndTunnelledForms) {
    struct Case {
        const char* host;
        bool non_public;
    };
    const Case cases[] = {
        {"[::ffff:127.0.0.1]", true},       // IPv4-mapped
        {"[::ffff:7f00:1]", true},
        {"[::ffff:a9fe:a9fe]", true},       // mapped 169.254.169.254
        {"[::ffff:808:808]", false},        // mapped 8.8.8.8
        {"[::ffff:0:7f00:1]", true},        // translated (SIIT) 127.0.0.1
        {"[::ffff:0:c0a8:101]", true},      // translated 192.168.1.1
        {"[::ffff:0:808:808]", false},
        {"[::127.0.0.1]", true},            // IPv4-compatible
        {"[::a00:1]", true},                // compatible 10.0.0.1
        {"[::808:808]", false},
        {"[::]", true},
        {"[::1]", true},
        {"[64:ff9b::7f00:1]", true},        // NAT64 of 127.0.0.1
        {"[64:ff9b::a9fe:a9fe]", true},     // NAT64 of 169.254.169.254
        {"[64:ff9b::c0a8:101]", true},      // NAT64 of 192.168.1.1
        {"[64:ff9b::808:808]", false},      // NAT64 of 8.8.8.8
        {"[64:ff9b:1::a00:1]", true},       // local-use NAT64 of 10.0.0.1
        {"[64:ff9b:1::808:808]", false},
        {"[2002:7f00:1::1]", true},         // 6to4 of 127.0.0.1
        {"[2002:a00:1::]", true},           // 6to4 of 10.0.0.1
        {"[2002:808:808::1]", false},       // 6to4 of 8.8.8.8
        {"[2001:0:4136:e378:8000:63bf:80ff:fffe]", true},   // Teredo, client 127.0.0.1
        {"[2001:0:4136:e378:8000:63bf:f5ff:fffe]", true},   // Teredo, client 10.0.0.1
        {"[2001:0:7f00:1:8000:63bf:f7f7:f7f7]", true},      // Teredo, server 127.0.0.1
        {"[2001:0:4136:e378:8000:63bf:f7f7:f7f7]", false},  // Teredo, client 8.8.8.8
        {"[2001:db8::1]", false},           // not Teredo: 2001:db8 is outside 2001::/32
        {"[2606:4700::1111]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(net::is_non_public_ip_literal(c.host), c.non_public) << c.host;
}

TEST(PublicAddress, NamesOfThisComputer) {
    for (const char* host : {"localhost", "LOCALHOST", "localhost.", "sub.localhost", "a.b.LocalHost", "x.localhost."})
        EXPECT_TRUE(net::is_local_host_name(host)) << host;
    for (const char* host : {"notlocalhost", "localhost.example.com", "localhostx", "example.com", "", "."})
        EXPECT_FALSE(net::is_local_host_name(host)) << host;
}
