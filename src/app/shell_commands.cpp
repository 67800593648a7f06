#include "app/shell_commands.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "platform/process.hpp"

namespace tessaloom::app {
namespace {

// Unicode white space (the White_Space property) at one end of `s`: its byte length, or 0.
std::size_t space_at_front(std::string_view s) {
    auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    static constexpr std::string_view kWide[] = {
        "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (auto w : kWide)
        if (s.starts_with(w)) return w.size();
    return 0;
}

std::size_t space_at_back(std::string_view s) {
    auto c = static_cast<unsigned char>(s.back());
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    static constexpr std::string_view kWide[] = {
        "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (auto w : kWide)
        if (s.ends_with(w)) return w.size();
    return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
    while (!s.empty())
        if (auto n = space_at_front(s)) s.remove_prefix(n); else break;
    while (!s.empty())
        if (auto n = space_at_back(s)) s.remove_suffix(n); else break;
    return s;
}

}  // namespace

Result<std::optional<std::string>> open_url_target(std::string_view url) {
    std::string_view text = trim_unicode_space(url);
    if (text.empty()) return std::optional<std::string>();
    auto colon = text.find(':');
    std::string scheme;
    if (colon != std::string_view::npos) {
        scheme = std::string(text.substr(0, colon));
        for (auto& c : scheme)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    bool allowed = scheme == "http" || scheme == "https" || scheme == "mailto";
    bool clean = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (!allowed || !clean)
        return fail("打开失败: 只能打开 http、https 或 mailto 链接 (Open failed: only http, https and mailto links can be opened)");
    return std::optional<std::string>(std::string(text));
}

Result<void> open_url(std::string url) {
    auto target = open_url_target(url);
    if (!target) return fail(target.error());
    if (!*target) return ok();
    if (auto launched = platform::launch_default_browser(**target); !launched)
        return fail("打开失败: " + launched.error());
    return ok();
}

Result<std::string> base64_encode_command(std::string data) { return base64_encode(data); }

Result<void> restart_app(platform::AppHandle app) {
    (void)platform::start_new_instance();  // a failed start is ignored: the process ends anyway
    app.exit(0);
}

}  // namespace tessaloom::app
