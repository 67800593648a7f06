// What a result's own page says about itself, fetched from a loopback server.
#include <gtest/gtest.h>

#include "net/public_address.hpp"
#include "rank/page_seo.hpp"
#include "rank/search_engines.hpp"
#include "support/http_server.hpp"

namespace {

using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

// Fetches pages from a loopback server and compares the title, description, keywords, heading and
// status read from each. fetch_page_seo reports no error of its own: when nothing answers, the
// texts are empty and the status is 0, so the status tells a failure from a bare page. The first
// test uses the search-page client, which accepts loopback; the second uses the result-page
// client, which refuses it until a test switch is on. The last two call the address check and the
// title reader directly.
TEST(PageSeo, ReadsEveryPageWhateverItsStatus) {
    HttpServer server;
    server.route("/full", [](const HttpRequest&) {
        // The description meta without content is passed over for the next one, names match in
        // either case, and the first keywords meta wins. The title is trimmed, the description
        // keeps its outer spaces, and both h1 texts join as "Foo Bar".
        return HttpResponse::html(R"(<html><head><title> Grinders </title>
            <meta name="description"><meta name="Description" content=" Burr and blade ">
            <meta NAME="KEYWORDS" content="grinder, burr"><meta name="keywords" content="second"></head>
            <body><h1>Foo</h1><p>text</p><h1> <em>Bar</em> </h1></body></html>)");
    });
    server.route("/gone", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::html("<title>Not here</title><meta name=description content=d><h1>404</h1>");
        r.status = 404;
        return r;
    });
    server.route("/drawing", [](const HttpRequest&) {
        // Title text inside the svg counts too and is joined without a space, hence "DocDrawing"
        // below.
        return HttpResponse::html("<title>Doc</title><body><svg><title>Drawing</title></svg></body>");
    });
    server.route("/gbk", [](const HttpRequest&) {
        return HttpResponse::html("<title>\xD6\xD0\xCE\xC4</title>", "text/html; charset=gbk");
    });
    server.route("/json", [](const HttpRequest&) { return HttpResponse::json(R"({"title":"x"})"); });
    server.route("/cut", [](const HttpRequest&) {
        HttpResponse r;
        // The header promises 5000 bytes but only the 18 of the title element follow, so the
        // status arrives and the body fails.
        r.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<title>cut</title>";
        return r;
    });

    const struct {
        std::string url;
        rank::PageSeoInfo want;
    } cases[] = {
        {server.url("/full"), {"Grinders", " Burr and blade ", "grinder, burr", "Foo Bar", 200}},
        {server.url("/gone"), {"Not here", "d", "", "404", 404}},
        {server.url("/drawing"), {"DocDrawing", "", "", "", 200}},
        {server.url("/gbk"), {"中文", "", "", "", 200}},
        {server.url("/json"), {"", "", "", "", 200}},
        {server.url("/cut"), {"", "", "", "", 200}},  // the body could not be read in full
        {"http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/", {}},
        {"not a url", {}},
    };
    auto client = rank::build_serp_client("UA", "en");
    ASSERT_TRUE(client);
    for (const auto& c : cases) {
        const rank::PageSeoInfo got = rank::fetch_page_seo(*client, c.url);
        EXPECT_EQ(got.title, c.want.title) << c.url;
        EXPECT_EQ(got.description, c.want.description) << c.url;
        EXPECT_EQ(got.keywords, c.want.keywords) << c.url;
        EXPECT_EQ(got.h1, c.want.h1) << c.url;
        EXPECT_EQ(got.status_code, c.want.status_code) << c.url;
    }
}

// The pages a results page lists are fetched from public addresses only, and only their head.
TEST(ResultPageClient, PublicAddressesOnlyAndTheHeadOfALongPage) {
    HttpServer server;
    std::string huge = "<html><head><title>Long</title><meta name=description content=d></head><body><h1>Top</h1>";
    huge.append(3 * 1024 * 1024, 'x');
    server.route("/long", [&huge](const HttpRequest&) { return HttpResponse::html(huge); });
    server.route("/hop", [&server](const HttpRequest&) { return HttpResponse::redirect(server.url("/long"), 302); });
    auto client = rank::build_result_page_client("UA", "en");
    ASSERT_TRUE(client);

    // Loopback, private, link-local and unspecified addresses, as literals or behind a name.
    for (const std::string& url : {server.url("/long"), std::string("http://localhost:") + std::to_string(server.port()) + "/long",
                                  std::string("http://[::1]:") + std::to_string(server.port()) + "/long",
                                  std::string("http://10.0.0.1/"), std::string("http://169.254.169.254/latest/meta-data/"),
                                  std::string("http://192.168.1.1/"), std::string("http://0.0.0.0:") + std::to_string(server.port()) + "/"})
        EXPECT_EQ(rank::fetch_page_seo(*client, url).status_code, 0) << url;
    // Status 0 alone could also mean a failed exchange; a count of zero shows the loopback URLs
    // were refused before a request was sent.
    EXPECT_EQ(server.request_count(), 0u);

    // With the test switch on (the loopback fakes of the other tests) the head of a page longer
    // than the cap is read, through a redirect.
    net::allow_non_public_addresses_for_tests(true);
    // The client was built before the switch was turned on, so the address rule is applied at
    // fetch time. The status is that of the last page, not the 302.
    const rank::PageSeoInfo got = rank::fetch_page_seo(*client, server.url("/hop"));
    net::allow_non_public_addresses_for_tests(false);
    EXPECT_EQ(got.status_code, 200);
    EXPECT_EQ(got.title, "Long");
    EXPECT_EQ(got.description, "d");
    EXPECT_EQ(got.h1, "Top");
}

TEST(PublicAddress, LiteralsOfTheLocalNetworkAndThisComputer) {
    for (const char* host : {"127.0.0.1", "127.8.9.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.1",
                             "169.254.169.254", "100.64.0.1", "0.0.0.0", "224.0.0.1", "255.255.255.255", "[::1]", "[::]",
                             "[fe80::1]", "[fd00::1]", "[::ffff:127.0.0.1]", "[::ffff:10.0.0.1]", "[ff02::1]"})
        EXPECT_TRUE(net::is_non_public_ip_literal(host)) << host;
    // Names give false, even localhost, because only literals are judged here; the client test
    // above shows that a name leading to loopback is still refused.
    for (const char* host : {"93.184.216.34", "172.32.0.1", "8.8.8.8", "[2606:4700::1111]", "[::ffff:8.8.8.8]",
                             "example.com", "localhost"})
        EXPECT_FALSE(net::is_non_public_ip_literal(host)) << host;
}

TEST(PageSeo, TitleOfTheHtml) {
    // Both titles are joined first and only the outer ends trimmed: "\n A \n" plus "B" keeps the
    // inner space and newline.
    EXPECT_EQ(rank::html_title("<title>\n A \n</title><title>B</title>"), "A \nB");
    EXPECT_EQ(rank::html_title("<p>no title</p>"), "");
}

}  // namespace
