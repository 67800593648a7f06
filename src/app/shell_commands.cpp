/*
 * Vets a link before the default browser gets it, encodes text as Base64 and restarts the program.
 * open_url leaves the decision to open_url_target, whose answer has three outcomes: a failure, an
 * empty optional for nothing to open, or the address to launch.
 */
#include "app/shell_commands.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"

namespace tessaloom::app {

Result<std::optional<std::string>> open_url_target(std::string_view url, std::string_view locale) {
    std::string_view text = trim_unicode(url);
    if (text.empty()) return std::optional<std::string>();
    auto colon = text.find(':');
    // Text without a colon keeps an empty scheme and is refused, so "example" fails while
    // "MAILTO:x" passes as "mailto".
    std::string scheme = colon == std::string_view::npos ? std::string() : ascii_lower(text.substr(0, colon));
    bool allowed = scheme == "http" || scheme == "https" || scheme == "mailto";
    // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed
    // and count as control characters.
    bool clean = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (!allowed || !clean)
        return fail(pick_localized(locale, "打开失败: 只能打开 http、https 或 mailto 链接",
                                   "Open failed: only http, https and mailto links can be opened"));
    return std::optional<std::string>(std::string(text));
}

Result<void> open_url(std::string url, std::optional<std::string> locale) {
    const std::string lang = locale.value_or(std::string(kDefaultLocale));
    auto target = open_url_target(url, lang);
    if (!target) return fail(target.error());
    // The outer result holds but the inner optional is empty: blank input succeeds without
    // launching anything.
    if (!*target) return ok();
    if (auto launched = platform::launch_default_browser(**target); !launched)
        return fail(pick_localized(lang, "打开失败: ", "Open failed: ") + launched.error());
    return ok();
}

Result<std::string> base64_encode_command(std::string data) { return base64_encode(data); }

Result<void> restart_app(platform::AppHandle app) {
    (void)platform::start_new_instance();  // a failed start is ignored: the process ends anyway
    app.exit(0);
}

}  // namespace tessaloom::app
