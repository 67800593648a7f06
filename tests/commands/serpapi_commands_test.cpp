// The SerpAPI proxy against a fake service on loopback: allowed paths, the query built from the
// parameters, and how replies and failures reach the caller.
#include <gtest/gtest.h>

#include "commands/rank_command_fixture.hpp"
#include "commands/serpapi.hpp"
#include "net/service_origins.hpp"

namespace {

using namespace qv_test;
using namespace tessaloom::commands;

// Tests the SerpAPI proxy from the inside out: first the path check and the query builder as plain
// functions, then whole serpapi_request calls against a server on loopback. A request has its path
// checked, then its parameters turned into sorted pairs, and only then sends one GET. The reply's
// body comes back as text, and a failure as an error in the caller's language. The server's
// request count shows which calls were stopped before sending.
TEST(SerpApiPath, OnlyTheServicesOwnPaths) {
    for (const char* path : {"/search", "/account", "/locations.json", "/searches/", "/searches/abc123.json"})
        EXPECT_TRUE(is_allowed_serpapi_path(path)) << path;
    for (const char* path : {"", "search", "/searches", "/search/more", "/Search", "/search?q=1", "/searches/a b",
                             "/searches/../account", "/searches//x", "/searches/a#b", "/searches/a\\b", "/other"})
        EXPECT_FALSE(is_allowed_serpapi_path(path)) << path;
}

// Paths that pass a plain text test but reach another path of the service once a URL reader has
// read them (percent-encoded dots and slashes, tabs and line breaks dropped, non-ASCII bytes).
TEST(SerpApiPath, FormsThatWouldClimbOutAreRefused) {
    // The first path reads as /searches/../../v1/private once %2e is decoded, which resolves to
    // /v1/private. Mixed forms such as ".%2E" and dots split by a tab or line break come to the
    // same "..".
    for (const char* path : {"/searches/%2e%2e/%2e%2e/v1/private", "/searches/.%2E/account", "/searches/%2E./account",
                             "/searches/.\t./admin", "/searches/.\n./admin", "/searches/.\r./admin",
                             "/searches/a%2fb", "/searches/a%2F..%2Fb", "/searches/a%5cb", "/searches/\x7f",
                             "/searches/\xef\xbc\x8e\xef\xbc\x8e/account", "/searches/\x01"})
        EXPECT_FALSE(is_allowed_serpapi_path(path)) << path;
    // An ordinary encoded byte in a search id stays allowed.
    EXPECT_TRUE(is_allowed_serpapi_path("/searches/a%20b"));
}

// Joins the pairs without encoding them, so the tests below compare raw values; the encoding shows
// only in the target that the server receives.
std::string query_of(const json& params, std::optional<std::string> key = std::nullopt) {
    auto pairs = serpapi_query_pairs(params, key);
    EXPECT_TRUE(pairs) << pairs.error();
    // EXPECT_TRUE records a failure but goes on, so this return is needed to keep the loop from
    // reading pairs that are not there.
    if (!pairs) return "<error>";
    std::string out;
    for (const auto& [n, v] : *pairs) out += (out.empty() ? "" : "&") + n + "=" + v;
    return out;
}

TEST(SerpApiQuery, MembersInNameOrderWithTheirTextForms) {
    EXPECT_EQ(query_of({{"q", "coffee"}, {"engine", "google"}, {"api_key", "k"}}), "api_key=k&engine=google&q=coffee");
    // A null member is left out, and so is requestOptions even though it has a value. Numbers and
    // booleans are written as their JSON text.
    EXPECT_EQ(query_of({{"num", 10}, {"async", true}, {"skip", nullptr}, {"requestOptions", {{"a", 1}}}, {"f", 1.5}}),
              "async=true&f=1.5&num=10");
    EXPECT_EQ(query_of({{"num", "10"}}), query_of({{"num", 10}}));
    // Lists and objects are sent as compact JSON text. The sorting goes down through every level:
    // z before a and y before b go in, and both come out in name order.
    EXPECT_EQ(query_of({{"list", {"a", "b"}}, {"obj", {{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}}}),
              R"(list=["a","b"]&obj={"a":{"b":3,"y":2},"z":1})");
    // Parameters may also come as a string that holds a JSON object; it is parsed and treated like
    // the object itself.
    EXPECT_EQ(query_of(R"({"q":"tea","engine":"bing"})"), "engine=bing&q=tea");
    EXPECT_EQ(query_of(nullptr), "");

    // A key given on its own replaces the one in the parameters and goes last; a blank one does not.
    EXPECT_EQ(query_of({{"api_key", "old"}, {"q", "x"}}, "  new  "), "q=x&api_key=new");
    EXPECT_EQ(query_of({{"api_key", "old"}, {"q", "x"}}, " \t"), "api_key=old&q=x");
}

TEST(SerpApiQuery, ParametersThatAreNoObjectAreRefused) {
    // json("null") is a string whose text parses to null, and that is refused, while a real null,
    // as in the test above, means no parameters.
    EXPECT_EQ(serpapi_query_pairs(json("null"), std::nullopt).error(), "params 必须是 JSON 对象");
    EXPECT_EQ(serpapi_query_pairs(json("[1]"), std::nullopt).error(), "params 必须是 JSON 对象");
    EXPECT_EQ(serpapi_query_pairs(json(3), std::nullopt).error(), "params 必须是 JSON 对象");
    EXPECT_EQ(serpapi_query_pairs(json::array(), std::nullopt).error(), "params 必须是 JSON 对象");
    // This text cannot be parsed at all, so the error carries the parser's message instead of the
    // one about the object.
    const auto bad = serpapi_query_pairs(json("{q:"), std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("params 不是有效的 JSON: parse error at line 1")) << bad.error();
}

// The replaced origin lives outside the fixture, so the destructor has to take it back or later
// tests would be sent to a server that is gone. A destructor's body runs before the members are
// destroyed, so this happens while the service still exists.
struct SerpApi : RankCommands {
    HttpServer service;
    SerpApi() { tessaloom::net::set_service_origin_for_tests(kSerpApiService.name, service.origin()); }
    ~SerpApi() override { tessaloom::net::set_service_origin_for_tests(kSerpApiService.name, ""); }
};

TEST_F(SerpApi, SendsOneGetAndAnswersTheBodyAsText) {
    service.route("/search", [](const HttpRequest&) { return HttpResponse::json(R"({"search_metadata":{"id":"1"}})"); });
    service.route("/account", [](const HttpRequest&) { return HttpResponse::html("<p>a &amp; b</p>"); });

    // The expected value is a JSON string that contains the body, not a parsed object: the reply
    // is handed on as it came. The HTML reply below likewise keeps its &amp;amp;.
    EXPECT_EQ(call_ok(app, "serpapi_request", {{"params", {{"q", "a b&c"}, {"engine", "google"}}}, {"apiKey", "s3cret"}}),
              json(R"({"search_metadata":{"id":"1"}})"));
    auto sent = service.requests().back();
    EXPECT_EQ(sent.method, "GET");
    // No path was given, so /search is used. The & inside the value becomes %26 and does not start
    // a new parameter.
    EXPECT_EQ(sent.target, "/search?engine=google&q=a%20b%26c&api_key=s3cret");
    EXPECT_FALSE(sent.has_header("User-Agent"));

    // Blanks and line breaks around the path are trimmed before it is checked.
    EXPECT_EQ(call_ok(app, "serpapi_request", {{"path", "  /account \n"}, {"params", nullptr}}), json("<p>a &amp; b</p>"));
    EXPECT_EQ(service.requests().back().target, "/account");  // no parameters, no "?"
}

TEST_F(SerpApi, FailuresInTheirOrder) {
    // The query picks the reply: an error with a body, an error whose body is only white space,
    // and a status without a known name.
    service.route("/search", [](const HttpRequest& r) {
        if (r.query == "q=401") return HttpResponse::status_only(401, R"({"error":"Invalid API key."})");
        if (r.query == "q=500") return HttpResponse::status_only(500, " \n");
        return HttpResponse::status_only(599);
    });
    const json zh = "zh-CN";
    // A failure that has a body passes that body on as it is. Only when it is blank, as with 500
    // and 599, is a text built from the status.
    EXPECT_EQ(call_error(app, "serpapi_request", {{"params", {{"q", "401"}}}}), R"({"error":"Invalid API key."})");
    EXPECT_EQ(call_error(app, "serpapi_request", {{"params", {{"q", "500"}}}, {"locale", zh}}),
              "SerpAPI 返回错误状态: 500 Internal Server Error");
    EXPECT_EQ(call_error(app, "serpapi_request", {{"params", {{"q", "599"}}}}),
              "SerpAPI answered with status 599 <unknown status code>");
    // The path is checked before the parameters, the parameters before anything is sent.
    EXPECT_EQ(call_error(app, "serpapi_request", {{"path", "/searches"}, {"params", "null"}, {"locale", zh}}),
              "不支持的 SerpAPI 请求路径: /searches");
    EXPECT_EQ(call_error(app, "serpapi_request", {{"path", "/searches"}, {"params", "null"}}),
              "Unsupported SerpAPI path: /searches");
    EXPECT_EQ(call_error(app, "serpapi_request", {{"params", "null"}, {"locale", zh}}), "params 必须是 JSON 对象");
    EXPECT_EQ(call_error(app, "serpapi_request", {{"params", "null"}}), "params must be a JSON object");
    // Only the three calls with a status were sent; the four with a wrong path or wrong parameters
    // stopped before the network.
    EXPECT_EQ(service.request_count(), 3u);

    // -1 has the right type but is out of range, while 1.5 is not an integer, hence the two
    // different messages.
    EXPECT_NE(call_error(app, "serpapi_request", {{"timeoutMs", -1}}).find("invalid value"), std::string::npos);
    EXPECT_NE(call_error(app, "serpapi_request", {{"timeoutMs", 1.5}}).find("invalid type"), std::string::npos);

    // With the server stopped there is no status to report, so the error has the prefix of a
    // failed request.
    service.stop();
    EXPECT_TRUE(call_error(app, "serpapi_request", {{"locale", "zh-CN"}}).starts_with("SerpAPI 请求失败: "));
}

TEST_F(SerpApi, ClimbingPathsNeverReachTheService) {
    // The fallback answers every path with success, so a path that slipped through would fail the
    // test both by its answer and by the count at the end.
    service.fallback([](const HttpRequest&) { return HttpResponse::json("{}"); });
    for (const char* path : {"searches/%2e%2e/%2e%2e/v1/private", "/searches/%2e%2e/%2e%2e/v1/private",
                             "/searches/.%2E/account", "/searches/.\t./admin"}) {
        const auto error = call_error(app, "serpapi_request", {{"path", path}, {"apiKey", "SECRET"}});
        EXPECT_TRUE(error.starts_with("Unsupported SerpAPI path: ")) << path << " -> " << error;
        // The error repeats the refused path but must not contain the key that was sent along.
        EXPECT_EQ(error.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(SerpApi, TimeOutNeverShorterThanOneSecond) {
    // The reply takes five seconds, and a timeoutMs of 0 is raised to one second. The lower bound
    // allows for a slightly early timer; the upper one lies below five seconds, so the error must
    // come from the timeout and not from a wait for the reply.
    service.route("/search", [this](const HttpRequest&) {
        service.sleep(std::chrono::seconds(5));
        return HttpResponse::json("{}");
    });
    const auto started = std::chrono::steady_clock::now();
    const auto error = call_error(app, "serpapi_request", {{"timeoutMs", 0}});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(error.starts_with("SerpAPI request failed: ")) << error;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(4500));
}

}  // namespace
