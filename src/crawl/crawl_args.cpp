#include "crawl/crawl_args.hpp"

#include "base/text.hpp"
#include "crawl/failure_reason.hpp"
#include "net/url.hpp"
#include "net/url_rules.hpp"

namespace tessaloom::crawl {

std::string_view render_mode_name(RenderMode mode) {
    switch (mode) {
    case RenderMode::static_only: return "static";
    case RenderMode::hybrid: return "hybrid";
    case RenderMode::full: return "full";
    }
    return "hybrid";
}

std::string normalize_start_url(std::string_view url) {
    std::string_view s = trim_unicode(url);
    for (std::string_view scheme : {"http://", "https://"}) {
        if (istarts_with_ascii(s, scheme)) return std::string(scheme) + std::string(s.substr(scheme.size()));
    }
    return "https://" + std::string(s);
}

namespace {

// The scheme a start text names ("ftp" in "ftp://h/x", "javascript" in "javascript:x"), or empty
// when it names none. "localhost:8080/x" names a host and port, not a scheme.
std::string_view named_scheme(std::string_view s) {
    const auto colon = s.find(':');
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (colon == std::string_view::npos || colon == 0 || !alpha(s[0])) return {};
    for (char c : s.substr(0, colon))
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    std::string_view after = s.substr(colon + 1);
    const auto digits = std::min(after.find_first_not_of("0123456789"), after.size());
    if (digits > 0 && (digits == after.size() || after[digits] == '/' || after[digits] == '?' || after[digits] == '#'))
        return {};
    return s.substr(0, colon);
}

}  // namespace

Result<std::string> start_address(std::string_view url, std::string_view locale) {
    const bool en = english_locale(locale);
    const std::string_view text = trim_unicode(url);
    if (const auto scheme = named_scheme(text);
        !scheme.empty() && !iequals_ascii(scheme, "http") && !iequals_ascii(scheme, "https")) {
        return fail(en ? "The start URL must be an http or https web address"
                       : "起始网址必须是 http 或 https 网址");
    }
    auto parsed = net::Url::parse_or_error(normalize_start_url(text));
    if (!parsed || parsed->host().empty()) {
        const std::string reason = parsed ? std::string("no host") : parsed.error();
        return fail(en ? "The start URL is not a valid web address: " + reason : "起始网址无效：" + reason);
    }
    std::string address(parsed->href_without_fragment());
    if (net::is_non_page_resource(address)) {
        return fail(en ? "The start URL is not a crawlable web page (images, archives, documents are skipped)"
                       : "起始网址不是可抓取的网页（图片、压缩包、文档等资源文件已跳过）");
    }
    return address;
}

Result<CrawlSettings> resolve_settings(const CrawlArgs& args) {
    CrawlSettings s;
    s.locale = args.locale.value_or(std::string(kDefaultLocale));
    auto start = start_address(args.url, s.locale);
    if (!start) return fail(std::move(start.error()));
    s.start_url = std::move(*start);
    s.resume_task_id = args.resume_task_id;
    s.keywords = args.keywords.value_or(std::vector<std::string>{});
    // The dereference is reached with a nonzero value present, since an absent one already counted
    // as 0.
    s.max_depth = args.max_depth.value_or(0) == 0 ? kUnlimited : *args.max_depth;
    s.max_pages = args.max_pages.value_or(0) == 0 ? kUnlimited : *args.max_pages;
    const std::uint64_t c = args.concurrency.value_or(0);
    // A number above the maximum falls back to the default, not to the maximum. The cast comes
    // after the range check.
    s.concurrency = (c == 0 || c > kMaxConcurrency) ? kDefaultConcurrency : static_cast<std::size_t>(c);
    const std::uint64_t p = args.per_host.value_or(0);
    // Needs the concurrency resolved just above: 8 workers give 32 permits when no usable number
    // is given.
    s.per_host = (p == 0 || p > kMaxPerHost) ? kPermitsPerWorker * s.concurrency : static_cast<std::size_t>(p);
    s.use_js_render = args.use_js_render.value_or(false);
    // The mode's name is compared exactly: "FULL" or "Static" is the hybrid mode.
    if (!args.render_mode)
        s.render_mode = s.use_js_render ? RenderMode::full : RenderMode::static_only;
    else if (*args.render_mode == "static")
        s.render_mode = RenderMode::static_only;
    else if (*args.render_mode == "full")
        s.render_mode = RenderMode::full;
    else
        s.render_mode = RenderMode::hybrid;
    return s;
}

}  // namespace tessaloom::crawl
