// Address text written out loses the user information written into it.
#include <gtest/gtest.h>

#include "base/redact_url.hpp"

namespace {

// Only an @ before the first slash after the scheme ends user information, so the ones in "/a@b"
// and "?m@n" stay. The text around an address is kept, and each address in it is handled, not just
// the first.
TEST(RedactUrlTest, RedactsCredentialsInAddresses) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (auto c : {Case{"https://user:pw@site.test/a", "https://***@site.test/a"},
                   Case{"Request failed for http://u@h/x: refused", "Request failed for http://***@h/x: refused"},
                   Case{"https://site.test/a@b", "https://site.test/a@b"},
                   Case{"a http://x:y@h b https://p:q@k/z?m@n", "a http://***@h b https://***@k/z?m@n"},
                   Case{"no address", "no address"}, Case{"http://h", "http://h"}})
        EXPECT_EQ(tessaloom::redact_url(c.in), c.out) << c.in;
}

}  // namespace
