// chat_completion through the dispatcher against a loopback fake of an OpenAI-compatible server.
#include <gtest/gtest.h>

#include "commands/stored_crawl_fixture.hpp"

namespace {

using namespace qv_test;

// Checks what chat_completion puts on the wire and which text it answers for good replies, failed
// replies and unusable arguments. A test builds its call with args, which starts from a complete
// working set and applies the test's changes, and installs the server's answer with reply before
// making the call. An installed reply stays in place until the next one replaces it. The server
// records what it receives, so tests read requests by index and use a count of zero to prove that
// a refused call sent nothing.
struct ChatCommand : StoredCrawl {
    // A null in extra takes the key out of the call, so {"locale", nullptr} means "no locale
    // given". Other values replace the default or add a key the defaults lack, such as apiKey.
    json args(json extra = json::object()) {
        json a{{"baseUrl", server.url("/v1")},
               {"model", "qwen2.5-coder:7b"},
               {"messages", json::array({json{{"role", "user"}, {"content", "hello"}}})},
               {"locale", "en-US"}};
        for (auto& [k, v] : extra.items()) {
            // temperature and apiKey are exempt from the removal: a null for them stays in the
            // call as an explicit null.
            if (v.is_null() && k != "temperature" && k != "apiKey") a.erase(k);
            else a[k] = v;
        }
        return a;
    }
    void reply(HttpResponse r) {
        server.route("/v1/chat/completions", [r](const HttpRequest&) { return r; });
    }
};

TEST_F(ChatCommand, SendsOneRequestAndAnswersTheFirstChoiceUnchanged) {
    // The second choice is there to show it is ignored. The blanks and the newline around the
    // first text must survive.
    reply(HttpResponse::json(R"({"choices":[{"message":{"role":"assistant","content":"  Hi there \n"}},{"message":{"content":"second"}}]})"));
    // Three trailing slashes and a padded key are tidied before sending, while the padded model
    // name goes out as given. Messages may be objects or [role, content] pairs; both leave as
    // objects, without the extra name.
    const json answer = call_ok(app, "chat_completion",
                                args({{"baseUrl", server.url("/v1///")},
                                      {"model", " m "},
                                      {"apiKey", "  sk-test  "},
                                      {"messages", json::array({json{{"role", "system"}, {"content", "be brief"}, {"name", "x"}},
                                                                json::array({"user", "hi"})})}}));
    EXPECT_EQ(answer, "  Hi there \n");
    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_FALSE(request.has_header("User-Agent"));
    // With no temperature given, 0.7 is sent. It passes through a 32-bit float, so its nearest
    // value, 0.699999988079071, appears in the body.
    EXPECT_EQ(request.body,
              R"({"messages":[{"content":"be brief","role":"system"},{"content":"hi","role":"user"}],)"
              R"("model":" m ","stream":false,"temperature":0.699999988079071})");

    call_ok(app, "chat_completion", args({{"temperature", 0.3}, {"apiKey", "   "}}));
    EXPECT_FALSE(server.requests()[1].has_header("Authorization")) << "a blank key sends none";
    EXPECT_NE(server.requests()[1].body.find(R"("temperature":0.30000001192092896})"), std::string::npos)
        << server.requests()[1].body;
}

TEST_F(ChatCommand, SettingsAreCheckedInOrderInTheCallersLanguage) {
    // The second case leaves two settings blank, and the base URL is reported first. "///" counts
    // as blank because nothing remains once the slashes go. An absent locale gives English, but
    // en-GB gives Chinese.
    const std::pair<json, const char*> cases[] = {
        {{{"baseUrl", "///"}}, "LLM base_url is not configured"},
        {{{"baseUrl", ""}, {"model", ""}}, "LLM base_url is not configured"},
        {{{"model", " \t"}}, "LLM model is not configured"},
        {{{"messages", json::array()}}, "messages cannot be empty"},
        {{{"model", ""}, {"locale", "EN-us"}}, "LLM model is not configured"},
        {{{"model", ""}, {"locale", "en"}}, "LLM model is not configured"},
        {{{"model", ""}, {"locale", nullptr}}, "LLM model is not configured"},
        {{{"model", ""}, {"locale", "en-GB"}}, "LLM model 未配置"},
        {{{"model", ""}, {"locale", ""}}, "LLM model 未配置"},
        {{{"messages", json::array()}, {"locale", "zh-CN"}}, "messages 不能为空"},
    };
    for (const auto& [extra, error] : cases) EXPECT_EQ(call_error(app, "chat_completion", args(extra)), error) << extra;
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ChatCommand, ReplyFailures) {
    // The last four replies are valid JSON without a usable text: no choice, null content, empty
    // content, and choices as an object instead of a list.
    const std::pair<HttpResponse, std::string> cases[] = {
        {HttpResponse{.status = 500, .body = R"({"error":"model not found"})"},
         R"(LLM returned error 500 Internal Server Error: {"error":"model not found"})"},
        {HttpResponse::html("<html>busy</html>"),
         "Failed to parse LLM response: parse error at line 1, column 1: syntax error while parsing value - invalid "
         "literal; last read: '<' | Raw response: <html>busy</html>"},
        {HttpResponse::json(R"({"choices":[]})"), "LLM returned empty content"},
        {HttpResponse::json(R"({"choices":[{"message":{"content":null}}]})"), "LLM returned empty content"},
        {HttpResponse::json(R"({"choices":[{"message":{"content":""}}]})"), "LLM returned empty content"},
        {HttpResponse::json(R"({"choices":{"message":{"content":"x"}}})"), "LLM returned empty content"},
    };
    for (const auto& [response, error] : cases) {
        reply(response);
        EXPECT_EQ(call_error(app, "chat_completion", args()), error);
    }
    reply(HttpResponse{.status = 404, .body = "gone"});
    EXPECT_EQ(call_error(app, "chat_completion", args({{"locale", "zh-CN"}})), "LLM 返回错误 404 Not Found: gone");

    // Nothing listens on this port, so the connection itself fails. Only the start of the message
    // is compared, since the rest describes the particular failure, and the key must not appear in
    // it.
    const std::string refused = call_error(
        app, "chat_completion",
        args({{"baseUrl", "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port()) + "/v1"},
              {"apiKey", "sk-secret"}}));
    EXPECT_TRUE(refused.starts_with("LLM request failed (please ensure the local service is running and the address is "
                                    "correct): "))
        << refused;
    EXPECT_EQ(refused.find("sk-secret"), std::string::npos);
    EXPECT_TRUE(call_error(app, "chat_completion", args({{"baseUrl", "not a url"}, {"locale", "zh-CN"}}))
                    .starts_with("请求 LLM 失败（请确认本地服务已启动且地址正确）: "));
}

TEST_F(ChatCommand, MalformedArgumentsAreRejectedBeforeAnyRequest) {
    // args drops the null messages, so the first case tests a missing key; the others have a wrong
    // type or an incomplete message.
    const json cases[] = {
        {{"messages", nullptr}},
        {{"messages", json::array({json{{"role", "user"}}})}},
        {{"messages", json::array({json::array({"user"})})}},
        {{"messages", json::array({json{{"role", 1}, {"content", "x"}}})}},
        {{"temperature", "hot"}},
        {{"model", 3}},
    };
    for (const auto& extra : cases) {
        const std::string error = call_error(app, "chat_completion", args(extra));
        EXPECT_TRUE(error.starts_with("invalid args `")) << error;
    }
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
