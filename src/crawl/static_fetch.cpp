#include "crawl/static_fetch.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "crawl/crawl_log.hpp"
#include "net/url.hpp"
#include "runtime/allocator.hpp"

namespace tessaloom::crawl {

std::string visible_content_type(const net::Response& response) {
    const std::string* value = response.header("content-type");
    if (!value) return {};
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    return *value;
}

namespace {

constexpr std::size_t kLargePageBytes = 1024 * 1024;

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

// Why a body is no page whatever its Content-Type says, or nothing: a known binary signature, or
// NUL bytes in its first 4 KiB (which no HTML text in an 8-bit or UTF-8 encoding has; UTF-16
// and UTF-32 pages, named by a byte-order mark or a charset, have them and are read as pages).
std::optional<std::string_view> binary_kind(std::string_view body, std::string_view content_type) {
    static constexpr std::pair<std::string_view, std::string_view> kSignatures[] = {
        {"\x89PNG\r\n\x1A\n", "PNG image"}, {"GIF87a", "GIF image"}, {"GIF89a", "GIF image"},
        {"\xFF\xD8\xFF", "JPEG image"},       {"%PDF-", "PDF document"}, {"PK\x03\x04", "ZIP archive"},
        {"\x1F\x8B", "gzip data"},
    };
    for (const auto& [signature, kind] : kSignatures)
        if (body.starts_with(signature)) return kind;
    const bool wide = body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF") ||
                      ascii_lower(content_type).find("charset=utf-16") != std::string::npos ||
                      ascii_lower(content_type).find("charset=utf-32") != std::string::npos;
    if (!wide && body.substr(0, 4096).find('\0') != std::string_view::npos) return "binary data";
    return std::nullopt;
}

}  // namespace

Result<ParsedPage> fetch_page_static(const StaticFetch& fetch, const net::Client& client) {
    print_stdout_line(fmt::format("DEBUG: Crawling page: {}", redact_url(fetch.url)));
    auto report = [&](std::string text) {
        print_stdout_line("DEBUG: " + redact_url(text));
        return fail(std::move(text));
    };

    // A body of megabytes, its text and its tree leave that much free in this thread's heap once
    // they are gone, which is after everything below.
    bool large = false;
    const auto release = [&large](void*) {
        if (large) runtime::release_free_memory();
    };
    const std::unique_ptr<void, decltype(release)> release_when_done(&large, release);

    std::string address(fetch.url);
    std::unordered_set<std::string> chain{address};
    for (int hop = 0;; ++hop) {
        net::Request request{.url = address,
                             .user_agent = std::string(fetch.user_agent),
                             .follow_redirects = false,
                             .read_body = net::BodyRead::on_success};
        auto response = client.send(request);
        if (!response) return report(fmt::format("Request failed for {}: {}", fetch.url, response.error()));
        large = large || response->body.size() >= kLargePageBytes;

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
        if (auto kind = binary_kind(response->body, content_type)) {
            log::debug("tessaloom::commands::crawl", "not a page ({}), skip: {}", *kind, redact_url(address));
            ParsedPage not_a_page;
            not_a_page.skipped = true;
            return not_a_page;
        }
        std::optional<ParseBudget::Lease> lease;
        if (fetch.budget && response->body_error.empty()) {
            const std::size_t cost = ParseBudget::cost_of(response->body, response->url.size());
            if (cost > fetch.budget->capacity())
                return report(fmt::format("Failed to read body for {}: page too large to read (about {} MB in memory)",
                                          fetch.url, cost >> 20));
            lease.emplace(fetch.budget->acquire(cost));
        }
        auto text = response->text();
        if (!text) return report(fmt::format("Failed to read body for {}: {}", fetch.url, text.error()));
        return parse_page(*text, fetch.url, response->url, static_cast<std::uint16_t>(response->status),
                          content_type, response->headers, fetch.site_root, fetch.site_twin,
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
