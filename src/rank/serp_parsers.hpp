#pragma once
// Reading a Bing or Google results page: the organic results in page order, each with its
// address, title and snippet. The parsers never fail; a page without results (a consent page,
// a robot check, another engine's page) gives an empty list.
#include <string>
#include <string_view>
#include <vector>

#include "html/document.hpp"

namespace tessaloom::rank {

/// One organic result. Never both title and snippet empty; no two of one list share a url.
struct SerpResult {
    std::string url;  // absolute, begins "http"
    std::string title;
    std::string snippet;
    friend bool operator==(const SerpResult&, const SerpResult&) = default;
};

std::vector<SerpResult> parse_bing_serp(std::string_view html);
std::vector<SerpResult> parse_google_serp(std::string_view html);

/// The parser of the engine name: exactly "bing" reads Bing's page, anything else Google's.
std::vector<SerpResult> parse_serp(std::string_view engine, std::string_view html);

/// A Google result link as the address it leads to: the target of a "/url?q=" redirect link,
/// or the link itself, without fragment and trailing slashes; a relative link stays as written.
std::string normalize_google_result_url(std::string_view href);

/// An element's descendant text nodes joined by one blank, every run of white space made one
/// blank, trimmed.
std::string element_text(html::Node element);

}  // namespace tessaloom::rank
