#pragma once
// The shell's own small commands: open a link in the default browser, Base64, restart.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/app.hpp"

namespace tessaloom::app {

/// What open_url hands to the browser: nothing for a blank text, the trimmed address for an
/// http, https or mailto address, a failure for anything else (outside text must not choose
/// which program runs).
Result<std::optional<std::string>> open_url_target(std::string_view url, std::string_view locale);

/// `open_url`: null, or "打开失败: " ("Open failed: ") and the reason, in the caller's language.
Result<void> open_url(std::string url, std::optional<std::string> locale);

/// `base64_encode`: standard Base64 of the text's UTF-8 bytes.
Result<std::string> base64_encode_command(std::string data);

/// `restart_app`: starts a new instance and ends this one with code 0; never answers.
Result<void> restart_app(platform::AppHandle app);

}  // namespace tessaloom::app
