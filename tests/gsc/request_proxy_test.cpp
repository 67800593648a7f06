// The Search Console request proxy against a fake service on loopback: what is sent (method,
// headers, body) and how every kind of reply comes back, in both languages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gsc/request_proxy.hpp"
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

struct Proxy : ::testing::Test {
    HttpServer server;
    void SetUp() override {
        server.route("/webmasters/v3/sites", [](const HttpRequest&) {
            return HttpResponse::json(R"({"siteEntry":[{"siteUrl":"sc-domain:example.com","permissionLevel":"siteOwner"}]})");
        });
        server.route("/echo", [](const HttpRequest&) { return HttpResponse::json(R"({"ok":true})"); });
        server.route("/empty", [](const HttpRequest&) { return HttpResponse::status_only(204); });
        server.route("/empty200", [](const HttpRequest&) { return HttpResponse::status_only(200); });
        server.route("/expired", [](const HttpRequest&) {
            HttpResponse r = HttpResponse::json(R"({"error":{"code":401,"message":"Invalid Credentials"}})");
            r.status = 401;
            return r;
        });
        server.route("/odd", [](const HttpRequest&) { return HttpResponse::status_only(599, "strange"); });
        server.route("/html", [](const HttpRequest&) { return HttpResponse::html("<html>\n<body>hi</body></html>"); });
        server.route("/array", [](const HttpRequest&) { return HttpResponse::json("[1,\"二\",null]"); });
    }
    ProxyRequest request(std::string method, std::string path) {
        return {.method = std::move(method), .url = server.url(path), .token = "", .body = std::nullopt};
    }
};

TEST_F(Proxy, SendsTheMethodTokenAndBodyAsAsked) {
    struct Case {
        std::string method, token;
        std::optional<json> body;
        std::string sent_method, authorization, sent_body;
    };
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
        const auto sent = server.requests().back();
        EXPECT_EQ(sent.method, c.sent_method);
        EXPECT_EQ(sent.header("Authorization"), c.authorization) << c.method;
        EXPECT_EQ(sent.has_header("Authorization"), !c.authorization.empty());
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << "also without a body";
        EXPECT_EQ(sent.body, c.sent_body);
        EXPECT_FALSE(sent.has_header("User-Agent"));
    }
}

TEST_F(Proxy, AnswersTheRepliesJsonOrNullForAnEmptySuccess) {
    auto sites = proxy_request(request("GET", "/webmasters/v3/sites"));
    ASSERT_TRUE(sites) << sites.error();
    EXPECT_EQ(sites->dump(), R"({"siteEntry":[{"siteUrl":"sc-domain:example.com","permissionLevel":"siteOwner"}]})");
    auto array = proxy_request(request("GET", "/array"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->dump(), "[1,\"二\",null]");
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
        bool prefix_only = false;
    };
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
    EXPECT_THAT(parse.error(), ::testing::EndsWith(" | 原始响应: " + html)) << "the whole HTML after the label";
}

TEST_F(Proxy, ABlankAddressSendsNothingAndTransportFailuresAreNamed) {
    auto before = server.request_count();
    auto blank = proxy_request({.method = "GET", .url = " \t ", .token = ""});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "GSC request URL must not be empty");
    auto zh = proxy_request({.method = "GET", .url = "", .token = "", .locale = "zh-CN"});
    EXPECT_EQ(zh.error(), "GSC 请求地址不能为空");
    EXPECT_EQ(server.request_count(), before);

    auto refused = proxy_request({.method = "GET",
                                  .url = "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/x",
                                  .token = ""});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("Failed to request Google Search Console: "));
}

TEST_F(Proxy, ASlowServerEndsTheCallAtTheTimeOut) {
    server.route("/slow-head", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::json("{}");
        r.delay = 3s;
        return r;
    });
    server.route("/slow-body", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::json(R"({"rows":[]})");
        r.body_delay = 3s;
        return r;
    });
    auto head = proxy_request(request("GET", "/slow-head"), 500ms);
    ASSERT_FALSE(head);
    EXPECT_THAT(head.error(), StartsWith("Failed to request Google Search Console: "));
    auto body = proxy_request(request("GET", "/slow-body"), 500ms);
    ASSERT_FALSE(body);
    EXPECT_THAT(body.error(), StartsWith("Failed to read GSC response: ")) << body.error();
    server.stop();
}

}  // namespace
