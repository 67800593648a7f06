// The Search Console request proxy against a fake service on loopback (the address table sends the
// public addresses there): what is sent (method, headers, body), where it may go, and how every
// kind of reply comes back, in both languages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gsc/request_proxy.hpp"
#include "net/service_origins.hpp"
#include "support/http_server.hpp"

namespace {

using namespace std::chrono_literals;
using tessaloom::json;
using tessaloom::gsc::proxy_request;
using tessaloom::gsc::ProxyRequest;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using ::testing::StartsWith;

constexpr std::string_view kApi = "https://www.googleapis.com/webmasters/v3";

// Tests go on using the public addresses, which the proxy checks as usual; only the place the
// connection goes to is changed, for all three services at once.
void send_google_services_to(const std::string& origin) {
    using namespace tessaloom::gsc;
    for (const auto* service : {&kSearchConsoleApi, &kUrlInspectionApi, &kGoogleTokenEndpoint})
        tessaloom::net::set_service_origin_for_tests(service->name, origin);
}

struct Proxy : ::testing::Test {
    HttpServer server;
    // The address table is not part of the fixture and outlives it. Left as SetUp made it, it
    // would point later tests at a server that is gone.
    void TearDown() override { send_google_services_to(""); }
    void SetUp() override {
        send_google_services_to(server.origin());
        server.route("/webmasters/v3/sites", [](const HttpRequest&) {
            return HttpResponse::json(R"({"siteEntry":[{"siteUrl":"sc-domain:example.com","permissionLevel":"siteOwner"}]})");
        });
        server.route("/webmasters/v3/echo", [](const HttpRequest&) { return HttpResponse::json(R"({"ok":true})"); });
        server.route("/webmasters/v3/empty", [](const HttpRequest&) { return HttpResponse::status_only(204); });
        server.route("/webmasters/v3/empty200", [](const HttpRequest&) { return HttpResponse::status_only(200); });
        server.route("/webmasters/v3/expired", [](const HttpRequest&) {
            HttpResponse r = HttpResponse::json(R"({"error":{"code":401,"message":"Invalid Credentials"}})");
            // json() builds the body first and the status is set afterwards, so this is an error
            // reply with a JSON document in it.
            r.status = 401;
            return r;
        });
        // 599 has no standard reason phrase, which brings out the wording for an unknown status.
        server.route("/webmasters/v3/odd", [](const HttpRequest&) { return HttpResponse::status_only(599, "strange"); });
        server.route("/webmasters/v3/html", [](const HttpRequest&) { return HttpResponse::html("<html>\n<body>hi</body></html>"); });
        server.route("/webmasters/v3/array", [](const HttpRequest&) { return HttpResponse::json("[1,\"二\",null]"); });
    }
    // The blank token means that no Authorization header is sent, and nullopt means no body; tests
    // set either one where it matters.
    ProxyRequest request(std::string method, std::string path) {
        return {.method = std::move(method), .url = std::string(kApi) + path, .token = "", .body = std::nullopt};
    }
};

TEST_F(Proxy, SendsTheMethodTokenAndBodyAsAsked) {
    struct Case {
        std::string method, token;
        std::optional<json> body;
        std::string sent_method, authorization, sent_body;
    };
    // Method and token are trimmed and the method is put in upper case: " post " goes out as POST.
    // A token of spaces counts as none. A body is left out only when the optional is empty; JSON
    // values that look empty are still sent, so json("") arrives as two quote characters and
    // json(false) as "false".
    const Case cases[] = {
        {" post ", "  ya29.tok  ", json{{"startRow", 0}}, "POST", "Bearer ya29.tok", R"({"startRow":0})"},
        {"get", "", std::nullopt, "GET", "", ""},
        {"Put", "   ", json::object(), "PUT", "", "{}"},
        {"PATCH", "t", json(false), "PATCH", "Bearer t", "false"},
        {"delete", "t", json(""), "DELETE", "Bearer t", "\"\""},
    };
    for (const auto& c : cases) {
        auto r = request(c.method, "/echo");
        r.token = c.token;
        r.body = c.body;
        auto answer = proxy_request(r);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, (json{{"ok", true}}));
        // Each round sends one request, so the last one recorded belongs to this case.
        const auto sent = server.requests().back();
        EXPECT_EQ(sent.method, c.sent_method);
        EXPECT_EQ(sent.header("Authorization"), c.authorization) << c.method;
        // header() gives an empty string for a missing header too, so has_header is needed to show
        // that none was sent.
        EXPECT_EQ(sent.has_header("Authorization"), !c.authorization.empty());
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << "also without a body";
        EXPECT_EQ(sent.body, c.sent_body);
        EXPECT_FALSE(sent.has_header("User-Agent"));
    }
}

TEST_F(Proxy, AnswersTheRepliesJsonOrNullForAnEmptySuccess) {
    auto sites = proxy_request(request("GET", "/sites"));
    ASSERT_TRUE(sites) << sites.error();
    // The reply has siteUrl before permissionLevel, so this also checks that the keys keep their
    // order; sorting them would swap the two.
    EXPECT_EQ(sites->dump(), R"({"siteEntry":[{"siteUrl":"sc-domain:example.com","permissionLevel":"siteOwner"}]})");
    auto array = proxy_request(request("GET", "/array"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->dump(), "[1,\"二\",null]");
    // One success with status 204 and one with 200, both without a body: either must give JSON
    // null and not a parse error.
    for (auto path : {"/empty", "/empty200"}) {
        auto empty = proxy_request(request("PUT", path));
        ASSERT_TRUE(empty) << empty.error();
        EXPECT_TRUE(empty->is_null()) << path;
    }
}

TEST_F(Proxy, FailuresAreWordedInTheCallersLanguage) {
    const std::string error_doc = R"({"error":{"code":401,"message":"Invalid Credentials"}})";
    const std::string html = "<html>\n<body>hi</body></html>";
    struct Case {
        std::string method, path, locale, expected;
        // Set where the message continues with the parser's own detail. Cases that don't name it
        // get false and are compared in full.
        bool prefix_only = false;
    };
    // "en" and "en-US" select English in either case; other locales, "en-GB" and the empty one
    // among them, get Chinese. An unsupported method is quoted just as the caller wrote it, so "
    // options " keeps its spaces in the message.
    const Case cases[] = {
        {"GET", "/expired", "en-US", "GSC returned error 401 Unauthorized: " + error_doc},
        {"GET", "/expired", "EN", "GSC returned error 401 Unauthorized: " + error_doc},
        {"GET", "/expired", "zh-CN", "GSC 返回错误 401 Unauthorized: " + error_doc},
        {"GET", "/expired", "en-GB", "GSC 返回错误 401 Unauthorized: " + error_doc},
        {"GET", "/expired", "", "GSC 返回错误 401 Unauthorized: " + error_doc},
        {"GET", "/odd", "en-us", "GSC returned error 599 <unknown status code>: strange"},
        {"HEAD", "/echo", "en-US", "Unsupported HTTP method: HEAD"},
        {" options ", "/echo", "zh-CN", "不支持的 HTTP 方法:  options "},
        {"", "/echo", "en", "Unsupported HTTP method: "},
        {"GET", "/html", "en-US", "Failed to parse GSC response: parse error at line 1, column 1: ", true},
    };
    for (const auto& c : cases) {
        auto r = request(c.method, c.path);
        r.locale = c.locale;
        auto answer = proxy_request(r);
        ASSERT_FALSE(answer) << c.path;
        if (c.prefix_only)
            EXPECT_THAT(answer.error(), StartsWith(c.expected));
        else
            EXPECT_EQ(answer.error(), c.expected);
    }
    auto r = request("GET", "/html");
    r.locale = "zh-CN";
    auto parse = proxy_request(r);
    ASSERT_FALSE(parse);
    EXPECT_THAT(parse.error(), StartsWith("解析 GSC 响应失败: parse error at line 1, column 1"));
    // The raw reply closes the message uncut, line break included.
    EXPECT_THAT(parse.error(), ::testing::EndsWith(" | 原始响应: " + html)) << "the whole HTML after the label";
}

TEST_F(Proxy, ABlankAddressSendsNothingAndTransportFailuresAreNamed) {
    auto before = server.request_count();
    // No locale is given here and the message is English, so leaving the field out is not the same
    // as setting it to an empty string, which gives Chinese.
    auto blank = proxy_request({.method = "GET", .url = " \t ", .token = ""});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "GSC request URL must not be empty");
    auto zh = proxy_request({.method = "GET", .url = "", .token = "", .locale = "zh-CN"});
    EXPECT_EQ(zh.error(), "GSC 请求地址不能为空");
    EXPECT_EQ(server.request_count(), before);

    // Replaces the origin from SetUp with a port where nothing listens, so the address passes the
    // checks and the connection itself fails.
    send_google_services_to("http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()));
    auto refused = proxy_request(request("GET", "/sites"));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("Failed to request Google Search Console: "));
}

TEST_F(Proxy, OnlySearchConsoleAndTheTokenEndpointAreReachedAndOnlyOverHttps) {
    server.route("/v1/urlInspection/index:inspect", [](const HttpRequest&) { return HttpResponse::json(R"({"inspectionResult":{}})"); });
    server.route("/token", [](const HttpRequest&) { return HttpResponse::json(R"({"access_token":"new"})"); });
    // The last address shows what is tolerated: spaces around it, capitals in the host and the
    // default https port written out.
    for (const char* url : {"https://searchconsole.googleapis.com/v1/urlInspection/index:inspect",
                            "https://oauth2.googleapis.com/token",
                            "  https://WWW.googleapis.com:443/webmasters/v3/sites?fields=siteEntry  "}) {
        auto answer = proxy_request({.method = "POST", .url = url, .token = "t"});
        ASSERT_TRUE(answer) << url << ": " << answer.error();
    }
    // Only the origin is swapped for the fake server's; path and query arrive unchanged.
    EXPECT_EQ(server.requests().back().target, "/webmasters/v3/sites?fields=siteEntry");

    const auto before = server.request_count();
    // The path is judged after its dot segments are resolved, and "%2e" counts as a dot: both
    // spellings of "/webmasters/v3/../../drive" lead to "/drive". The token endpoint must match as
    // a whole, so "/tokeninfo" is refused though it starts with "/token". The host must match in
    // full too, and user details in front of it are not accepted.
    for (const char* url : {
             "http://www.googleapis.com/webmasters/v3/sites",               // not https
             "https://www.googleapis.com/drive/v3/files",                    // another Google API
             "https://www.googleapis.com/webmasters/v3/../../drive/v3/files",
             "https://www.googleapis.com/webmasters/v3/%2e%2e/%2E%2E/drive/v3/files",
             "https://www.googleapis.com/webmasters/v3",                     // the base itself is no call
             "https://oauth2.googleapis.com/tokeninfo",
             "https://user:pw@www.googleapis.com/webmasters/v3/sites",
             "https://www.googleapis.com.evil.example/webmasters/v3/sites",
             "https://evil.example/webmasters/v3/sites",
             "file:///etc/passwd",
             "webmasters/v3/sites",
         }) {
        auto refused = proxy_request({.method = "GET", .url = url, .token = "secret"});
        ASSERT_FALSE(refused) << url;
        EXPECT_EQ(refused.error(),
                  std::string("GSC requests may only go to Search Console or Google's token endpoint over https: ") + url);
    }
    auto zh = proxy_request({.method = "GET", .url = "https://evil.example/", .token = "", .locale = "zh-CN"});
    EXPECT_EQ(zh.error(), "GSC 请求只能发往 Search Console 或 Google 令牌地址（https）: https://evil.example/");
    // The count was taken before the first refused address, so one request reaching the fake
    // server would show here.
    EXPECT_EQ(server.request_count(), before) << "the token went nowhere";
}

TEST_F(Proxy, ASlowServerEndsTheCallAtTheTimeOut) {
    server.route("/webmasters/v3/slow-head", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::json("{}");
        r.delay = 3s;
        return r;
    });
    server.route("/webmasters/v3/slow-body", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::json(R"({"rows":[]})");
        r.body_delay = 3s;
        return r;
    });
    // The limit of 500 ms is far below the 3 s delay. It covers the whole call: running out before
    // the headers is worded as a failed request, running out after them as a failed read of the
    // reply.
    auto head = proxy_request(request("GET", "/slow-head"), 500ms);
    ASSERT_FALSE(head);
    EXPECT_THAT(head.error(), StartsWith("Failed to request Google Search Console: "));
    auto body = proxy_request(request("GET", "/slow-body"), 500ms);
    ASSERT_FALSE(body);
    EXPECT_THAT(body.error(), StartsWith("Failed to read GSC response: ")) << body.error();
    server.stop();
}

}  // namespace
