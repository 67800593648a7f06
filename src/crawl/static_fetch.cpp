#include "crawl/static_fetch.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <unordered_set>

#include "base/log.hpp"
#include "base/text.hpp"
#include "crawl/failure_reason.hpp"
#include "crawl/log_target.hpp"
#include "net/url.hpp"
#include "net/url_rules.hpp"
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

// The address a redirect reply points to, or nothing when the reply is no redirect (no Location,
// or one that is no address): such a reply is recorded as it is.
std::optional<net::Url> redirect_location(const net::Response& response, const std::string& from) {
    if (response.status < 300 || response.status > 399) return std::nullopt;
    const std::string* location = response.header("location");
    if (!location) return std::nullopt;
    const auto base = net::Url::parse(from);
    if (!base) return std::nullopt;
    auto target = net::Url::parse(trim_unicode(*location), &*base);
    if (!target) return std::nullopt;
    return std::move(*target);
}

bool is_web_address(const net::Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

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

// What stopped a request that had no answer, as the crawl acts on it.
FetchFailure request_failure(net::FailureKind kind) {
    switch (kind) {
    case net::FailureKind::no_connection: return FetchFailure::unreachable;
    case net::FailureKind::connect_timeout: return FetchFailure::connect_timeout;
    case net::FailureKind::no_answer: return FetchFailure::no_answer;
    case net::FailureKind::timed_out: return FetchFailure::timed_out;
    default: return FetchFailure::not_fetched;
    }
}

// What stopped the body of an answer: a server too slow to send it (on a connection that took no
// measurable time to make, the client says the connection timed out), or a body that is no page.
FetchFailure body_failure(net::FailureKind kind) {
    const bool slow = kind == net::FailureKind::timed_out || kind == net::FailureKind::connect_timeout;
    return slow ? FetchFailure::timed_out : FetchFailure::unreadable_body;
}

}  // namespace

FetchResult fetch_page_static(const StaticFetch& fetch, const net::Client& client) {
    print_stdout_line(fmt::format("DEBUG: Crawling page: {}", fetch.url));
    // "Request failed for <url>: <said>" when no answer came, "Failed to read body for <url>:
    // <said>" when its body could not be read; the reason quotes `quoted`, by default the same.
    auto report = [&](FetchFailure kind, std::string_view what, std::string said, std::string quoted = {}) {
        FetchError error{.kind = kind, .text = fmt::format("{} {}: {}", what, fetch.url, said), .detail = std::move(quoted)};
        if (error.detail.empty()) error.detail = std::move(said);
        print_stdout_line("DEBUG: " + error.text);
        return std::unexpected(std::move(error));
    };
    constexpr std::string_view kRequestFailed = "Request failed for";
    constexpr std::string_view kBodyFailed = "Failed to read body for";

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
        if (fetch.deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*fetch.deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return report(FetchFailure::timed_out, kRequestFailed, "operation timed out");
            request.timeout = left;
        }
        auto response = client.send(request);
        if (!response) return report(request_failure(response.error().kind), kRequestFailed, std::move(response.error().text));
        large = large || response->body.size() >= kLargePageBytes;

        auto location = redirect_location(*response, address);
        if (location && !is_web_address(*location)) {
            // A redirect to a file, ftp or other address is not followed; the page says where it led.
            ParsedPage refused;
            refused.record.url = response->url;
            refused.record.status_code = static_cast<std::uint16_t>(response->status);
            refused.record.content_type = visible_content_type(*response);
            refused.record.error = refused_redirect_reason(location->href(), fetch.locale);
            log::debug(kLogTarget, "redirect {} -> {} not followed: not a web address",
                       address, location->href());
            return refused;
        }
        if (auto target = location ? std::optional<std::string>(location->href_without_fragment()) : std::nullopt) {
            if (chain.contains(*target))
                return report(FetchFailure::redirect_loop, kRequestFailed, "redirect loop at " + *target, *target);
            if (hop + 1 > kMaxRedirects) return report(FetchFailure::too_many_redirects, kRequestFailed, "too many redirects");
            log::debug(kLogTarget, "redirect {} -> {}", address, *target);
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
        // A body cut at the cap cannot be judged by its first bytes (a compression bomb inflates
        // to zeros): its record says why it was not read, as for any page too large to read.
        const FetchFailure unread = body_failure(response->body_error_kind);
        if (!response->body_error.empty() && net::classify_content_type(content_type))
            return report(unread, kBodyFailed, response->body_error);
        if (auto kind = binary_kind(response->body, content_type)) {
            log::debug(kLogTarget, "not a page ({}), skip: {}", *kind, address);
            ParsedPage not_a_page;
            not_a_page.skipped = true;
            return not_a_page;
        }
        std::optional<ParseBudget::Lease> lease;
        if (fetch.budget && response->body_error.empty()) {
            const std::size_t cost = ParseBudget::cost_of(response->body, response->url.size());
            if (cost > fetch.budget->capacity())
                return report(FetchFailure::unreadable_body, kBodyFailed,
                              fmt::format("page too large to read (about {} MB in memory)", cost >> 20));
            lease.emplace(fetch.budget->acquire(cost));
        }
        auto text = response->take_text();
        if (!text) return report(unread, kBodyFailed, std::move(text.error()));
        return parse_page(std::move(*text), fetch.url, response->url, static_cast<std::uint16_t>(response->status),
                          content_type, response->headers, fetch.site_root, fetch.site_twin,
                          fetch.keywords);
    }
}

}  // namespace tessaloom::crawl
