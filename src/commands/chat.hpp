#pragma once
// The language-model chat: one non-streaming request to an OpenAI-compatible chat-completions
// endpoint (a local model server by default), answering the text of the first choice.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::commands {

/// One turn of the conversation; read from {"role", "content"} (other members ignored) or from a
/// [role, content] pair.
struct ChatMessage {
    std::string role;
    std::string content;
};
void from_json(const json& j, ChatMessage& m);

/// `chat_completion`: the assistant's text exactly as the server sent it. Every failure is worded
/// in the caller's language (English for "en"/"en-US" in any case, Chinese otherwise; "en-US"
/// when no locale is given).
Result<std::string> chat_completion(std::string base_url, std::optional<std::string> api_key, std::string model,
                                    std::vector<ChatMessage> messages, std::optional<float> temperature,
                                    std::optional<std::string> locale);

}  // namespace tessaloom::commands
