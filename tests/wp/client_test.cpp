// The WordPress REST client against a loopback fake of a site: site addresses, Basic
// authentication, the 404 fallback to the "?rest_route=" form and the failure texts.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "support/http_server.hpp"
#include "wp/client.hpp"

using namespace tessaloom;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;

namespace {

TEST(WpClient, SiteAddressesAreNormalised) {
    const std::pair<const char*, const char*> cases[] = {
        {"  blog.example/ ", "https://blog.example"},
        {"http://blog.example///", "http://blog.example"},
        {"HTTPS://blog.example", "https://HTTPS://blog.example"},
        {"https://blog.example/sub/", "https://blog.example/sub"},
        {"\xE3\x80\x80https://blog.example\t", "https://blog.example"},
        {"", "https://"},
        {"///", "https://"},
    };
    for (const auto& [typed, normalised] : cases) EXPECT_EQ(wp::normalize_site_url(typed), normalised) << typed;
}

// Each test gets its own server, so request counts and indexes start from zero. The header value
// in auth is made from the same user and password that get() sends by default.
struct FakeSite : ::testing::Test {
    HttpServer server;
    const std::string auth = "Basic " + base64_encode("editor:abcd efgh ijkl");

    // Answers `response` on `path` for requests with the right credentials, 401 otherwise.
    void serve(const std::string& path, HttpResponse response) {
        // The handler runs after serve() has returned, so it keeps its own copy of the response.
        // Through this it reads auth, which lives as long as the server beside it.
        server.route(path, [this, response](const HttpRequest& r) {
            if (r.header("Authorization") != auth) return HttpResponse{.status = 401, .body = R"({"code":"rest_not_logged_in"})"};
            return response;
        });
    }

    // The slash added to the origin makes each call pass through the address clean-up; without
    // that the target would start with two slashes.
    Result<json> get(std::string_view path, std::string_view password = "abcd efgh ijkl") {
        return wp::rest_get(server.origin() + "/", "editor", password, path, "zh-CN");
    }
};

TEST_F(FakeSite, GetSendsTheCredentialsAndAnswersTheArray) {
    serve("/wp-json/wp/v2/categories", HttpResponse::json(R"([{"id":1,"name":"Uncategorized"},{"id":2}])"));
    auto cats = get("categories");
    ASSERT_TRUE(cats) << cats.error();
    EXPECT_EQ(cats->dump(), R"([{"id":1,"name":"Uncategorized"},{"id":2}])");
    // One request is enough when the first form answers; the query-string form is not tried as
    // well.
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/wp-json/wp/v2/categories");
    // The client presents itself as a desktop browser, and the whole string is pinned here.
    EXPECT_EQ(server.requests()[0].header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36");

    auto denied = get("categories", "wrong");
    ASSERT_FALSE(denied);
    // A refusal is reported with the status, its standard phrase and the reply's body, so the
    // site's own error code reaches the user.
    EXPECT_EQ(denied.error(), R"(WP 返回错误 401 Unauthorized: {"code":"rest_not_logged_in"})");
    // Two requests in all: the good one above and this one. Only a 404 leads to the second address
    // form.
    EXPECT_EQ(server.request_count(), 2u) << "no fallback after a 401";
}

TEST_F(FakeSite, A404IsAskedAgainInTheQueryStringForm) {
    // No path is routed in this test, so each request lands here. The "/wp-json/" form gets the
    // 404 that sends the client on to the second form.
    server.fallback([this](const HttpRequest& r) {
        // The slashes in rest_route are expected unescaped, just as the client writes them.
        if (r.path == "/" && r.query == "rest_route=/wp/v2/tags" && r.header("Authorization") == auth)
            return HttpResponse::json("[]");
        return HttpResponse::status_only(404, "no route");
    });
    auto tags = get("tags");
    ASSERT_TRUE(tags) << tags.error();
    EXPECT_EQ(tags->dump(), "[]");
    // Index 1 is the second attempt; index 0 was the "/wp-json/" request that got the 404.
    EXPECT_EQ(server.requests()[1].target, "/?rest_route=/wp/v2/tags");

    // Here both forms get a 404, and the result is an ordinary failure with the status and the
    // body.
    auto missing = get("missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "WP 返回错误 404 Not Found: no route");
}

TEST_F(FakeSite, RepliesThatAreNoArrayAndUnreachableSites) {
    serve("/wp-json/wp/v2/object", HttpResponse::json(R"({"id":1})"));
    serve("/wp-json/wp/v2/broken", HttpResponse::json(R"([1,)"));
    serve("/wp-json/wp/v2/teapot", HttpResponse::status_only(599, "odd"));
    // Valid JSON is not enough for rest_get: its callers expect a list, so an object is refused
    // with a text that names both kinds.
    EXPECT_EQ(get("object").error(), "解析响应失败: expected an array, found an object");
    // "[1," is three characters long, so the parser gives up at column 4. Only the start is
    // compared, because the rest is the JSON library's own wording.
    EXPECT_TRUE(get("broken").error().starts_with("解析响应失败: parse error at line 1, column 4")) << get("broken").error();
    // 599 has no standard phrase, and the message says so instead of leaving a gap.
    EXPECT_EQ(get("teapot").error(), "WP 返回错误 599 <unknown status code>: odd");

    // Nothing listens on this port, so the connection itself fails. What follows the prefix is the
    // cause, which differs between systems and is not compared.
    const auto port = tessaloom::testing::closed_loopback_port();
    auto refused = wp::rest_get("http://127.0.0.1:" + std::to_string(port), "editor", "secret-password", "tags", "zh-CN");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("请求 WP tags 失败: ")) << refused.error();
    // The text is meant for the user, so the password must not turn up in it.
    EXPECT_EQ(refused.error().find("secret-password"), std::string::npos);
    EXPECT_TRUE(wp::rest_get("", "u", "p", "tags", "zh-CN").error().starts_with("请求 WP tags 失败: "));
    EXPECT_TRUE(wp::rest_get("", "u", "p", "tags", "en-US").error().starts_with("WP request tags failed: "));
}

TEST_F(FakeSite, PostSendsJsonAndAnswersAnyValue) {
    // Only "/" is routed, so the first POST to the "/wp-json/" address misses and the client has
    // to repeat itself in the query-string form.
    server.route("/", [this](const HttpRequest& r) {
        if (r.method != "POST" || r.query != "rest_route=/wp/v2/tags" || r.header("Authorization") != auth)
            return HttpResponse::status_only(400);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        // Status 201 counts as success too. The reply is an object, which rest_get would refuse
        // but rest_post_json hands on, and the echo shows which body reached the site.
        return HttpResponse{.status = 201, .body = "{\"id\":7,\"echo\":" + r.body + "}"};
    });
    auto created =
        wp::rest_post_json(server.origin(), "editor", "abcd efgh ijkl", "tags", json{{"name", "New Tag"}}, "zh-CN");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->dump(), R"({"id":7,"echo":{"name":"New Tag"}})");
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, R"({"name":"New Tag"})");
    EXPECT_EQ(server.requests()[1].body, R"({"name":"New Tag"})") << "the fallback carries the same body";
}

}  // namespace
