#include <gtest/gtest.h>

#include "net/http_status.hpp"

namespace {

TEST(HttpStatus, CodeAndReasonPhrase) {
    const std::pair<int, const char*> cases[] = {
        {200, "200 OK"},
        {401, "401 Unauthorized"},
        {404, "404 Not Found"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {299, "299 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(tessaloom::net::status_with_reason(code), text);
}

}  // namespace
