// Everyday links as a crawler meets them, and the parts and errors the rest of the program reads.
#include <gtest/gtest.h>

#include <string>

#include "net/url.hpp"

namespace tessaloom::net {
namespace {

struct LinkCase {
    const char* input;
    const char* href;  // nullptr: not a URL
};

// Resolved against the page "http://example.com/a/b/c", as a browser resolves them.
const LinkCase kCrawlerLinks[] = {
    {"../d", "http://example.com/a/d"},
    {"../../../../d", "http://example.com/d"},
    {"//other.org/x", "http://other.org/x"},
    {"?q=1", "http://example.com/a/b/c?q=1"},
    {"#frag", "http://example.com/a/b/c#frag"},
    {"", "http://example.com/a/b/c"},
    {"/a/./b/../c", "http://example.com/a/c"},
    {"\\foo\\bar", "http://example.com/foo/bar"},
    {"http://example.com\\@evil.com/", "http://example.com/@evil.com/"},
    {"HTTP://EXAMPLE.COM:80/Path", "http://example.com/Path"},
    {"https://example.com:443/", "https://example.com/"},
    {"http://example.com:8080", "http://example.com:8080/"},
    {"http://[::1]:8080/", "http://[::1]:8080/"},
    {"http://user:pass@example.com/", "http://user:pass@example.com/"},
    {"http://bücher.de/", "http://xn--bcher-kva.de/"},
    {"https://例子.测试/中文?词=值#段", "https://xn--fsqu00a.xn--0zwm56d/%E4%B8%AD%E6%96%87?%E8%AF%8D=%E5%80%BC#%E6%AE%B5"},
    {"http://Ｅｘａｍｐｌｅ.com/", "http://example.com/"},
    {"/a b/c d?q=x y#f g", "http://example.com/a%20b/c%20d?q=x%20y#f%20g"},
    {"  http://example.com/x  ", "http://example.com/x"},
    {"http://exa\tmple.com/p\na\rth", "http://example.com/path"},
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://2130706433/", "http://127.0.0.1/"},
    {"http://host/%7Efoo", "http://host/%7Efoo"},
    {"https://example.com/path?", "https://example.com/path?"},
    {"https://example.com/a/%2e%2E/b", "https://example.com/b"},
    {"mailto:someone@example.com", "mailto:someone@example.com"},
    {"javascript:void(0)", "javascript:void(0)"},
    {"tel:+86 10 1234", "tel:+86 10 1234"},
    {"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>"},
    {"http://exa mple.com/", nullptr},
    {"http://example.com:99999/", nullptr},
    {"http://[::1/", nullptr},
    {"http://", nullptr},
    {"https://1.2.3.256/", nullptr},
};

TEST(Url, ResolvesLinksTheWayBrowsersDo) {
    const auto page = Url::parse("http://example.com/a/b/c");
    ASSERT_TRUE(page);
    for (const auto& c : kCrawlerLinks) {
        SCOPED_TRACE(c.input);
        const auto url = Url::parse(c.input, &*page);
        if (c.href == nullptr) {
            EXPECT_FALSE(url) << url->href();
        } else if (!url) {
            ADD_FAILURE() << "refused";
        } else {
            EXPECT_EQ(url->href(), c.href);
        }
    }
}

TEST(Url, GivesEachPart) {
    const auto u = Url::parse("HTTPS://us%65r:pa ss@Example.COM:8443/p/a?q=1&r=ü#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->href(), "https://us%65r:pa%20ss@example.com:8443/p/a?q=1&r=%C3%BC#top");
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->username(), "us%65r");
    EXPECT_EQ(u->password(), "pa%20ss");
    EXPECT_EQ(u->host(), "example.com");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->pathname(), "/p/a");
    EXPECT_EQ(u->search(), "?q=1&r=%C3%BC");
    EXPECT_EQ(u->hash(), "#top");
    EXPECT_EQ(u->origin(), "https://example.com:8443");
    EXPECT_EQ(u->href_without_fragment(), "https://us%65r:pa%20ss@example.com:8443/p/a?q=1&r=%C3%BC");
    EXPECT_TRUE(u->is_special());
    EXPECT_EQ(u->host_kind(), Url::HostKind::domain);

    // An empty query or fragment is kept in the href but reads as "".
    const auto bare = Url::parse("http://a/?#");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->href(), "http://a/?#");
    EXPECT_EQ(bare->search(), "");
    EXPECT_EQ(bare->hash(), "");
    EXPECT_EQ(bare->href_without_fragment(), "http://a/?");
    EXPECT_EQ(bare->port(), std::nullopt);
}

TEST(Url, TellsHostKindsAndOrigins) {
    struct Case {
        const char* input;
        Url::HostKind kind;
        const char* host;
        const char* origin;
    };
    const Case cases[] = {
        {"http://10.0.0.1:81/", Url::HostKind::ipv4, "10.0.0.1", "http://10.0.0.1:81"},
        {"http://[2001:DB8:0:0:0:0:0:1]/", Url::HostKind::ipv6, "[2001:db8::1]", "http://[2001:db8::1]"},
        {"sc://Opaque.Host/x", Url::HostKind::opaque, "Opaque.Host", "null"},
        {"file:///etc/hosts", Url::HostKind::empty, "", "null"},
        {"file://localhost/etc/hosts", Url::HostKind::empty, "", "null"},
        {"mailto:a@b.c", Url::HostKind::none, "", "null"},
        {"blob:https://example.com/uuid", Url::HostKind::none, "", "https://example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto u = Url::parse(c.input);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->host_kind(), c.kind);
        EXPECT_EQ(u->host(), c.host);
        EXPECT_EQ(u->origin(), c.origin);
    }
    EXPECT_TRUE(Url::parse("mailto:a@b.c")->has_opaque_path());
    EXPECT_FALSE(Url::parse("mailto:a@b.c")->is_special());
}

TEST(Url, ExplainsWhyTextIsNotAUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"/news/item", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://user@/x", "empty host"},
        {"http://example.com:80a/", "invalid port number"},
        {"http://example.com:65536/", "invalid port number"},
        {"http://[1:2:3]/", "invalid IPv6 address"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://exa<mple.com/", "invalid domain character"},
        {"http://\xE2\x80\x8D.example/", "invalid international domain name"},
    };
    for (const auto& [input, error] : cases) {
        SCOPED_TRACE(input);
        const auto r = Url::parse_or_error(input);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), error);
    }
    const auto mailto = Url::parse("mailto:a@b.c");
    const auto r = Url::parse_or_error("x", &*mailto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "relative URL with a cannot-be-a-base base");
}

TEST(Url, KeepsBytesThatAreNotUtf8) {
    // Scraped links are not always valid UTF-8; each stray byte is kept as an escape.
    const auto u = Url::parse("http://example.com/caf\xE9?q=\xFF#\x80");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->href(), "http://example.com/caf%E9?q=%FF#%80");
    EXPECT_FALSE(Url::parse("http://exa\xFFmple.com/"));
}

}  // namespace
}  // namespace tessaloom::net
