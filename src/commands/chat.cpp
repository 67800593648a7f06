/*
 * Turns a list of chat turns into one HTTP POST and takes the answer text out of the JSON reply.
 * Incoming turns are read by from_json, which throws on a wrong shape, while chat_completion
 * reports its own checks and failed steps as a Result. It checks its settings first, then builds
 * the body, sends it, and reads the reply in stages, each with its own localized message. Nothing
 * is kept between calls, so the caller passes the whole conversation each time.
 */
#include "commands/chat.hpp"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>

#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "net/http.hpp"
#include "net/http_status.hpp"

namespace tessaloom::commands {
namespace {

// Five minutes, handed to the client when it is built for each call.
constexpr auto kTimeout = std::chrono::seconds(300);
constexpr float kDefaultTemperature = 0.7F;

// Reads a string without converting other kinds: a number or null throws, with the field's name in
// the message.
std::string text_field(const json& v, const char* name) {
    if (!v.is_string()) throw std::invalid_argument(fmt::format("invalid type: {} for field `{}`, expected a string",
                                                                json_kind(v), name));
    return v.get<std::string>();
}

// choices[0].message.content when it is a text; "" for anything missing or of another kind.
std::string first_choice_content(const json& reply) {
    if (!reply.is_object()) return {};
    auto choices = reply.find("choices");
    // The emptiness test must come before front(), which is undefined on an empty array.
    if (choices == reply.end() || !choices->is_array() || choices->empty()) return {};
    const json& first = choices->front();
    if (!first.is_object()) return {};
    auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return {};
    auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return {};
    return content->get<std::string>();
}

}  // namespace

void from_json(const json& j, ChatMessage& m) {
    if (j.is_array()) {
        // The pair is read by position, role first, so ["user", "Hi"] gives role "user" and
        // content "Hi". One or three elements are refused.
        if (j.size() != 2) throw std::invalid_argument(fmt::format("invalid length {}, expected a [role, content] pair", j.size()));
        m.role = text_field(j[0], "role");
        m.content = text_field(j[1], "content");
        return;
    }
    if (!j.is_object())
        throw std::invalid_argument(fmt::format("invalid type: {}, expected a chat message", json_kind(j)));
    // Both names are checked before either is read, because operator[] on a const object requires
    // the key to exist.
    for (const char* name : {"role", "content"})
        if (!j.contains(name)) throw std::invalid_argument(fmt::format("missing field `{}`", name));
    m.role = text_field(j["role"], "role");
    m.content = text_field(j["content"], "content");
}

Result<std::string> chat_completion(std::string base_url, std::optional<std::string> api_key, std::string model,
                                    std::vector<ChatMessage> messages, std::optional<float> temperature,
                                    std::optional<std::string> locale) {
    const std::string lang = locale.value_or(std::string(kDefaultLocale));
    const auto say = [&](std::string_view chinese, std::string_view english) {
        return pick_localized(lang, chinese, english);
    };

    std::string_view base = base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    if (base.empty()) return fail(say("LLM base_url 未配置", "LLM base_url is not configured"));
    // Trimming serves only this test; the model name goes into the request as given, surrounding
    // blanks included.
    if (trim_unicode(model).empty()) return fail(say("LLM model 未配置", "LLM model is not configured"));
    if (messages.empty()) return fail(say("messages 不能为空", "messages cannot be empty"));

    json turns = json::array();
    // The strings are moved out of `messages`, so its turns must not be read after this loop.
    for (auto& m : messages) turns.push_back(json{{"content", std::move(m.content)}, {"role", std::move(m.role)}});
    const json body{{"messages", std::move(turns)},
                    {"model", model},
                    {"stream", false},
                    {"temperature", finite_or_null(static_cast<double>(temperature.value_or(kDefaultTemperature)))}};

    auto client = net::Client::build({.timeout = kTimeout});
    if (!client) return fail(say("创建 HTTP 客户端失败", "Failed to create HTTP client") + ": " + client.error());

    net::Request request{.method = net::Method::post,
                         .url = std::string(base) + "/chat/completions",
                         .body = net::Body::json(body)};
    // A key that is missing or only white space leaves the bearer token unset, so a server that
    // needs no key can be called without one.
    if (api_key) {
        const std::string_view key = trim_unicode(*api_key);
        if (!key.empty()) request.bearer_token = std::string(key);
    }
    auto response = client->send(request);
    if (!response)
        return fail(say("请求 LLM 失败（请确认本地服务已启动且地址正确）",
                        "LLM request failed (please ensure the local service is running and the address is correct)") +
                    ": " + response.error().text);

    // The body is read before the status is checked, so that an error status can be reported
    // together with the server's own explanation.
    auto text = response->text();
    if (!text) return fail(say("读取 LLM 响应失败", "Failed to read LLM response") + ": " + text.error());
    if (!response->success())
        return fail(fmt::format("{} {}: {}", say("LLM 返回错误", "LLM returned error"),
                                net::status_with_reason(response->status), *text));

    // A successful status can still carry text that isn't JSON; the message then quotes both the
    // parse error and the raw text.
    auto reply = parse_json(*text);
    if (!reply)
        return fail(fmt::format("{}: {} | {}: {}", say("解析 LLM 响应失败", "Failed to parse LLM response"), reply.error(),
                                say("原始响应", "Raw response"), *text));
    std::string content = first_choice_content(*reply);
    // One message covers a reply of another shape and a content that is really "", since both
    // arrive here as an empty string. Content of blanks alone passes.
    if (content.empty()) return fail(say("LLM 返回内容为空", "LLM returned empty content"));
    return content;
}

}  // namespace tessaloom::commands
