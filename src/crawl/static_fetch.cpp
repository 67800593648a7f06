#include "crawl/static_fetch.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "crawl/crawl_log.hpp"
#include "net/url.hpp"

namespace tessaloom::crawl {

std::string visible_content_type(const net::Response& response) {
    const std::string* value = response.header("content-type");
    if (!value) return {};
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    return *value;
}

namespace {

// The next address of a redirect reply, or nothing when the reply is no redirect the crawl can
// follow (no Location, or one that is no http or https address): such a reply is recorded as it is.
std::optional<std::string> redirect_target(const net::Response& response, const std::string& from) {
    if (response.status < 300 || response.status > 399) return std::nullopt;
    const std::string* location = response.header("location");
    if (!location) return std::nullopt;
    const auto base = net::Url::parse(from);
    if (!base) return std::nullopt;
    const auto target = net::Url::parse(trim_unicode(*location), &*base);
    if (!target || (target->scheme() != "http" && target->scheme() != "https")) return std::nullopt;
    return std::string(target->href_without_fragment());
}

}  // namespace

Result<ParsedPage> fetch_page_static(const StaticFetch& fetch, const net::Client& client) {
    print_stdout_line(fmt::format("DEBUG: Crawling page: {}", redact_url(fetch.url)));
    auto report = [&](std::string text) {
        print_stdout_line("DEBUG: " + redact_url(text));
        return fail(std::move(text));
    };

    std::string address(fetch.url);
    std::unordered_set<std::string> chain{address};
    for (int hop = 0;; ++hop) {
        net::Request request{.url = address,
                             .user_agent = std::string(fetch.user_agent),
                             .follow_redirects = false,
                             .read_body = net::BodyRead::on_success};
        auto response = client.send(request);
        if (!response) return report(fmt::format("Request failed for {}: {}", fetch.url, response.error()));

        if (auto target = redirect_target(*response, address)) {
            if (chain.contains(*target))
                return report(fmt::format("Request failed for {}: redirect loop at {}", fetch.url, *target));
            if (hop + 1 > kMaxRedirects)
                return report(fmt::format("Request failed for {}: too many redirects", fetch.url));
            log::debug("tessaloom::commands::crawl", "redirect {} -> {}", redact_url(address), redact_url(*target));
            if (fetch.may_follow && !fetch.may_follow(*target)) {
                ParsedPage skipped;
                skipped.skipped = true;
                return skipped;
            }
            chain.insert(*target);
            address = std::move(*target);
            continue;
        }

        std::string content_type = visible_content_type(*response);
        if (!response->success()) {
            ParsedPage bare;
            bare.record.url = response->url;
            bare.record.status_code = static_cast<std::uint16_t>(response->status);
            bare.record.content_type = std::move(content_type);
            return bare;
        }
        auto text = response->text();
        if (!text) return report(fmt::format("Failed to read body for {}: {}", fetch.url, text.error()));
        return parse_page(*text, fetch.url, response->url, static_cast<std::uint16_t>(response->status),
                          content_type, response->headers, fetch.site_root, fetch.site_twin, fetch.locale,
                          fetch.keywords);
    }
}

bool worth_retrying(std::string_view fetch_error) {
    // The client's texts for a connection that could not be made or broke before an answer.
    static constexpr std::string_view kTransient[] = {
        "connection refused",  "network unreachable", "host unreachable", "could not connect",
        "connection timed out", "could not resolve host", "empty reply from server",
        "connection reset while receiving", "connection reset while sending", "invalid reply from server",
        "HTTP/2 protocol error", "TLS handshake failed",
    };
    if (!fetch_error.starts_with("Request failed for ")) return false;
    for (std::string_view text : kTransient)
        if (fetch_error.ends_with(text)) return true;
    return false;
}

}  // namespace tessaloom::crawl
