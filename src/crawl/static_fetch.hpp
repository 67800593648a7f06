#pragma once
// One page of a crawl over plain HTTP, parsed into a page record.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "crawl/page_parser.hpp"
#include "net/http.hpp"

namespace tessaloom::crawl {

struct StaticFetch {
    std::string_view url;
    std::string_view site_root;
    std::string_view site_twin;
    std::string_view user_agent;
    std::string_view locale;
    const std::vector<std::string>& keywords;
};

/// GETs the page with the crawl's client and the worker's user agent. A 2xx reply is read,
/// decoded by its charset and parsed; any other status gives a bare record of that status
/// without reading the body. Transport and body failures are the error text (English), which
/// the worker retries.
Result<ParsedPage> fetch_page_static(const StaticFetch& fetch, const net::Client& client);

/// The Content-Type header as the crawl keeps it: "" when absent or when any byte is not a tab
/// or visible ASCII.
std::string visible_content_type(const net::Response& response);

}  // namespace tessaloom::crawl
