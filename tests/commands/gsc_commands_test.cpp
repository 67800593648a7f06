// The Search Console and measurement commands through the dispatcher, as the interface calls them:
// argument keys and types, absent and null optional values, and the default language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/stored_crawl_fixture.hpp"
#include "gsc/request_proxy.hpp"
#include "net/service_origins.hpp"

namespace {

using namespace qv_test;
using ::testing::StartsWith;

// Checks how the commands read their arguments and what a Search Console request looks like once
// sent. SetUp points the Search Console origin at the loopback server, so tests pass the real API
// address and the request arrives locally under the same path. One route answers success and one a
// quota error, and the recorded requests show the body and token that were sent. The refusal tests
// look only at the error text, which names the argument or the setting at fault.
struct GscCommands : StoredCrawl {
    static constexpr std::string_view kApi = "https://www.googleapis.com/webmasters/v3";
    // The origin is set by a free function and not on the app, so it would outlast this fixture if
    // it were not set back here.
    void TearDown() override { tessaloom::net::set_service_origin_for_tests(tessaloom::gsc::kSearchConsoleApi.name, ""); }
    void SetUp() override {
        tessaloom::net::set_service_origin_for_tests(tessaloom::gsc::kSearchConsoleApi.name, server.origin());
        server.route("/webmasters/v3/echo", [](const HttpRequest&) { return HttpResponse::json(R"({"ok":1})"); });
        server.route("/webmasters/v3/denied", [](const HttpRequest&) {
            HttpResponse r = HttpResponse::json(R"({"error":"quota"})");
            r.status = 429;
            return r;
        });
    }
};

TEST_F(GscCommands, RequestReadsItsArgumentsByKey) {
    // The lower-case method and the padded token are deliberate: the request must succeed, with
    // the token trimmed to "Bearer t".
    const json base = {{"method", "post"}, {"url", std::string(kApi) + "/echo"}, {"token", " t "}};
    struct Case {
        json extra;
        std::string sent_body;
    };
    // An absent body and a null one both send nothing, while an empty object is a real body and
    // sends the two characters {}.
    const Case cases[] = {{json::object(), ""}, {{{"body", nullptr}}, ""}, {{{"body", json::object()}}, "{}"},
                          {{{"body", {{"siteUrl", "x"}}}}, R"({"siteUrl":"x"})"}};
    for (const auto& c : cases) {
        json args = base;
        args.update(c.extra);
        EXPECT_EQ(call_ok(app, "gsc_request", args), (json{{"ok", 1}}));
        const auto sent = server.requests().back();
        EXPECT_EQ(sent.body, c.sent_body) << c.extra.dump();
        EXPECT_EQ(sent.header("Authorization"), "Bearer t");
    }
    // An empty token is accepted as an argument and the call reaches the server; leaving the key
    // out, as below, is refused.
    EXPECT_EQ(call_error(app, "gsc_request", {{"method", "GET"}, {"url", std::string(kApi) + "/denied"}, {"token", ""}}),
              R"(GSC returned error 429 Too Many Requests: {"error":"quota"})")
        << "English when no language is sent";
    EXPECT_EQ(call_error(app, "gsc_request", {{"method", "GET"}, {"url", std::string(kApi) + "/echo"}}),
              "invalid args `token` for command `gsc_request`: command gsc_request missing required key token");
}

TEST_F(GscCommands, SignInAndMeasurementsRefuseBadArgumentsBeforeAnythingOpens) {
    // A client secret of blanks counts as missing. The other settings are filled in, so only the
    // credentials can be the cause.
    const json signin = {{"clientId", "id"},       {"clientSecret", "  "}, {"redirectUri", "http://127.0.0.1:1"},
                         {"authUri", "http://a/"}, {"tokenUri", "http://t/"}};
    EXPECT_EQ(call_error(app, "gsc_oauth_start", signin), "Missing OAuth client credentials (client_id / client_secret)");
    EXPECT_THAT(call_error(app, "gsc_oauth_start", {{"clientId", "id"}}), StartsWith("invalid args `clientSecret`"));

    // A null taskId is accepted as absent, so the check gets as far as the address. The error is
    // Chinese because no locale is given.
    EXPECT_THAT(call_error(app, "measure_performance", {{"url", "not a url"}, {"taskId", nullptr}}),
                StartsWith("URL 解析失败: "));
    EXPECT_EQ(call_error(app, "measure_performance", {{"url", "file:///etc/passwd"}, {"locale", "en-US"}}),
              "Only http and https pages can be measured: file:///etc/passwd");
    // The address is valid here, which leaves the fractional taskId as the only possible cause.
    EXPECT_THAT(call_error(app, "measure_performance", {{"url", "https://example.com/"}, {"taskId", 1.5}}),
                StartsWith("invalid args `taskId` for command `measure_performance`"));
    EXPECT_THAT(call_error(app, "measure_performance_batch", {{"urls", "https://example.com/"}}),
                StartsWith("invalid args `urls` for command `measure_performance_batch`"));
}

}  // namespace
