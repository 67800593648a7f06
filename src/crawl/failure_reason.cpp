/*
 * Turns a FetchError into the sentence a failed page's record carries, in English or Chinese. The
 * error's kind picks the sentence, which may quote its detail; a kind with no sentence keeps the
 * error's own text. Two further reasons, for an unavailable robots.txt and a refused redirect, are
 * built from a plain string instead of a FetchError. The public functions that build a reason pass
 * the finished text through redact_url before returning it.
 */
#include "crawl/failure_reason.hpp"

#include <fmt/format.h>

#include "base/redact_url.hpp"
#include "crawl/crawl_defaults.hpp"

namespace tessaloom::crawl {

bool worth_retrying(FetchFailure kind) {
    using enum FetchFailure;
    // connect_timeout is retried and timed_out is not, although both get the same sentence below,
    // so the decision has to rest on the kind and not on the wording.
    return kind == unreachable || kind == connect_timeout || kind == no_answer;
}

// An exact, case-sensitive match: "en-GB" gets the Chinese texts.
bool english_locale(std::string_view locale) { return locale == "en" || locale == "en-US"; }

namespace {

std::string worded_reason(const FetchError& error, std::string_view locale) {
    const bool en = english_locale(locale);
    const std::string_view detail = error.detail;
    // The rendering window's failures are worded in Chinese where they arise (the rank research
    // shows the same texts); an English crawl says them in English.
    const auto rendered = [&](std::string_view english) {
        // Chinese returns the whole text as it was worded at its origin; English puts only the
        // detail after its own sentence.
        return en ? fmt::format("{}{}", english, detail) : error.text;
    };
    // With no default label, a compiler that checks enum switches can report a new kind that has
    // no case here.
    switch (error.kind) {
    case FetchFailure::connect_timeout:
    case FetchFailure::timed_out:
        return en ? fmt::format("The server did not answer in time ({})", detail)
                  : fmt::format("服务器未在限定时间内响应（{}）", detail);
    case FetchFailure::unreadable_body:
        return en ? fmt::format("The page's content could not be read or decoded: {}", detail)
                  : fmt::format("无法读取或解码页面内容：{}", detail);
    case FetchFailure::redirect_loop:
        return en ? fmt::format("Redirect loop: the redirects lead back to {}", detail)
                  : fmt::format("重定向循环：重定向回到了 {}", detail);
    case FetchFailure::too_many_redirects:
        return en ? fmt::format("Too many redirects (more than {})", kMaxRedirects)
                  : fmt::format("重定向次数过多（超过 {} 次）", kMaxRedirects);
    case FetchFailure::unreachable:
    case FetchFailure::no_answer:
    case FetchFailure::not_fetched:
        return en ? fmt::format("The page could not be fetched: {}", detail) : fmt::format("无法获取页面：{}", detail);
    case FetchFailure::render_window: return rendered("Could not open the rendering window: ");
    case FetchFailure::render_load: return rendered("The page could not be loaded: ");
    // The 45 s is written by hand and equals kRenderTimeout (45,000 ms); change the two together.
    case FetchFailure::render_timeout: return rendered("Rendering timed out (45 s); check that the site is reachable: ");
    case FetchFailure::other: break;
    }
    return error.text;
}

}  // namespace

// The reasons are kept with the page and shown: an address in them loses its user name and
// password, as a log line does.
std::string failure_reason(const FetchError& error, std::string_view locale) {
    // Redacting the finished sentence covers an address in the detail as well as one in
    // error.text.
    return redact_url(worded_reason(error, locale));
}

std::string robots_unavailable_reason(std::string_view detail, std::string_view locale) {
    return redact_url(english_locale(locale)
               ? fmt::format("Not fetched: the site's robots.txt could not be read ({}), so the crawl keeps off the "
                             "site for now and asks for robots.txt again later",
                             detail)
               : fmt::format("未抓取：无法读取该站点的 robots.txt（{}），爬虫暂不访问该站点，稍后会再次请求 robots.txt", detail));
}

std::string refused_redirect_reason(std::string_view target, std::string_view locale) {
    return redact_url(english_locale(locale)
               ? fmt::format("The page redirects to {}, which is no web address (only http and https are followed)",
                             target)
               : fmt::format("页面重定向到 {}，这不是网页地址（只跟随 http 和 https）", target));
}

}  // namespace tessaloom::crawl
