#pragma once
// One page of a crawl over plain HTTP, parsed into a page record.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/crawl_defaults.hpp"
#include "crawl/failure_reason.hpp"
#include "crawl/page_parser.hpp"
#include "crawl/parse_budget.hpp"
#include "net/http.hpp"

namespace tessaloom::crawl {

/// Asked before the fetch follows a redirect, with the absolute target address; false stops the
/// fetch there, and the page then yields no record (ParsedPage::skipped).
using RedirectGate = std::function<bool(const std::string& target)>;

/// A page's fetch: the parsed page, or why it could not be had.
using FetchResult = std::expected<ParsedPage, FetchError>;

struct StaticFetch {
    std::string_view url;
    std::string_view site_root;
    std::string_view site_twin;
    std::string_view user_agent;
    std::string_view locale;
    const std::vector<std::string>& keywords;
    RedirectGate may_follow;  // empty: every redirect is followed
    ParseBudget* budget = nullptr;  // shared by the crawl's workers; none: pages read at once
    /// When the page must be done, over all its redirects; none: each request has the client's time.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// GETs the page with the crawl's client and the worker's user agent, following redirects hop
/// by hop so that each target can be checked (robots.txt, pages already known) before it is
/// requested, each within what is left of the page's deadline. A 2xx reply is read, decoded by its charset and parsed (within the budget: a page
/// costing more than all of it fails); any other status gives a bare record of that status
/// without reading the body. Transport and body failures, redirect
/// loops and over-long chains are the error, its text in English.
FetchResult fetch_page_static(const StaticFetch& fetch, const net::Client& client);

/// The Content-Type header as the crawl keeps it: "" when absent or when any byte is not a tab
/// or visible ASCII.
std::string visible_content_type(const net::Response& response);

}  // namespace tessaloom::crawl
