#include "crawl/failure_reason.hpp"

#include <fmt/format.h>

#include <optional>

#include "crawl/static_fetch.hpp"

namespace tessaloom::crawl {
namespace {

// The part of a fetch error after "<prefix><url>: ", or nothing when it is no such text.
std::optional<std::string_view> detail_after(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    const auto colon = text.find(": ", prefix.size());
    if (colon == std::string_view::npos) return std::nullopt;
    return text.substr(colon + 2);
}

}  // namespace

bool english_locale(std::string_view locale) { return locale == "en" || locale == "en-US"; }

std::string failure_reason(std::string_view fetch_error, std::string_view locale) {
    const bool en = english_locale(locale);
    // The rendering window's failures are worded in Chinese where they arise (the rank research
    // shows the same texts); an English crawl says them in English.
    struct RenderFailure {
        std::string_view zh, en;
    };
    static constexpr RenderFailure kRenderFailures[] = {
        {"页面加载失败: ", "The page could not be loaded: "},
        {"JS 渲染超时（45s），请确认目标站可访问: ", "Rendering timed out (45 s); check that the site is reachable: "},
        {"WebView 创建失败: ", "Could not open the rendering window: "},
    };
    for (const auto& failure : kRenderFailures)
        if (fetch_error.starts_with(failure.zh))
            return en ? fmt::format("{}{}", failure.en, fetch_error.substr(failure.zh.size())) : std::string(fetch_error);
    // A URL holds no ": ", so the first one after the prefix ends it.
    const auto body = detail_after(fetch_error, "Failed to read body for ");
    const auto detail = body ? body : detail_after(fetch_error, "Request failed for ");
    if (!detail) return std::string(fetch_error);
    if (detail->ends_with("timed out"))
        return en ? fmt::format("The server did not answer in time ({})", *detail)
                  : fmt::format("服务器未在限定时间内响应（{}）", *detail);
    if (body)
        return en ? fmt::format("The page's content could not be read or decoded: {}", *detail)
                  : fmt::format("无法读取或解码页面内容：{}", *detail);
    if (detail->starts_with("redirect loop at ")) {
        const std::string_view target = detail->substr(std::string_view("redirect loop at ").size());
        return en ? fmt::format("Redirect loop: the redirects lead back to {}", target)
                  : fmt::format("重定向循环：重定向回到了 {}", target);
    }
    if (*detail == "too many redirects")
        return en ? fmt::format("Too many redirects (more than {})", kMaxRedirects)
                  : fmt::format("重定向次数过多（超过 {} 次）", kMaxRedirects);
    return en ? fmt::format("The page could not be fetched: {}", *detail) : fmt::format("无法获取页面：{}", *detail);
}

std::string robots_unavailable_reason(std::string_view detail, std::string_view locale) {
    return english_locale(locale)
               ? fmt::format("Not fetched: the site's robots.txt could not be read ({}), so the crawl keeps off the "
                             "site for now and asks for robots.txt again later",
                             detail)
               : fmt::format("未抓取：无法读取该站点的 robots.txt（{}），爬虫暂不访问该站点，稍后会再次请求 robots.txt", detail);
}

std::string refused_redirect_reason(std::string_view target, std::string_view locale) {
    return english_locale(locale)
               ? fmt::format("The page redirects to {}, which is no web address (only http and https are followed)",
                             target)
               : fmt::format("页面重定向到 {}，这不是网页地址（只跟随 http 和 https）", target);
}

}  // namespace tessaloom::crawl
