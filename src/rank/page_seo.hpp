#pragma once
// What one search result's own page says about itself: title, meta description and keywords,
// main heading and HTTP status.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http.hpp"

namespace tessaloom::rank {

struct PageSeoInfo {
    std::string title;
    std::string description;  // the meta description exactly as written
    std::string keywords;     // the meta keywords exactly as written
    std::string h1;
    std::uint16_t status_code = 0;  // 0: no response
};

/// GETs the page with `client` and reads it whatever its status or content type. Never fails:
/// no response gives status 0, a body that cannot be read gives the status with empty texts.
PageSeoInfo fetch_page_seo(const net::Client& client, const std::string& url);

/// The texts of a page's HTML (status left 0).
PageSeoInfo read_page_seo(std::string_view html);

/// The text of every "title" element in document order (inline drawings' titles included),
/// run together and trimmed.
std::string html_title(std::string_view html);

}  // namespace tessaloom::rank
