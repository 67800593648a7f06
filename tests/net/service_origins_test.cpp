#include <gtest/gtest.h>

#include "net/service_origins.hpp"

using namespace tessaloom::net;

TEST(ServiceOrigins, PublicUnlessRedirectedAndRestoredByAnEmptyOrigin) {
    constexpr ServiceAddress a{"origin-test-a", "https://a.example"};
    constexpr ServiceAddress b{"origin-test-b", "https://b.example"};
    EXPECT_EQ(service_origin(a), "https://a.example");

    set_service_origin_for_tests("origin-test-a", "http://127.0.0.1:9");
    EXPECT_EQ(service_origin(a), "http://127.0.0.1:9");
    EXPECT_EQ(service_origin(b), "https://b.example");

    set_service_origin_for_tests("origin-test-a", "");
    EXPECT_EQ(service_origin(a), "https://a.example");
}
