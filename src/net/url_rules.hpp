#pragma once
// The crawl's text rules for addresses: how a link becomes an absolute address, which addresses
// are pages of the crawled site, and how an address splits for robots.txt. These work on the text
// as written (no lower-casing of hosts, no default-port removal, no percent-coding), so crawl
// addresses stay comparable as plain strings; browser-grade parsing lives in net/url.hpp.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaloom::net {

/// What resolving a link needs to know about the page it was found on.
struct LinkBase {
    std::string site_root;  // the crawl's site root, as site_prefixes gives it
    std::string page_url;   // the address that was requested for the page
    std::string base_dir;   // base_directory(page_url)
};

/// The absolute address of a link without fragment and (when it has no query) trailing slashes,
/// with "." and ".." segments removed; nothing for empty and fragment-only links, links of any
/// scheme but http and https, and addresses of non-page files.
std::optional<std::string> resolve_href(const LinkBase& base, std::string_view href);

/// The same resolution without the non-page filter, for script and style sheet addresses.
std::optional<std::string> resolve_resource_href(const LinkBase& base, std::string_view href);

/// True when `url` is no http or https address, or names a file with a non-page extension.
bool is_non_page_resource(std::string_view url);

/// The crawl's site root (scheme, "//" and authority as written) and its "www." twin.
std::pair<std::string, std::string> site_prefixes(std::string_view url);

/// True when `url` is the site root or its twin followed by the end, "/", "?" or "#".
bool is_same_site(std::string_view url, std::string_view site_root, std::string_view site_twin);

/// The directory relative links of a page resolve against, found after cutting the page
/// address's query and fragment: the address itself when it ends in "/", else up to its last
/// "/" after the scheme, else the address followed by "/".
std::string base_directory(std::string_view page_url);

/// Scheme, "://" and authority of `url`; `url` itself when it holds no "://".
std::string url_origin(std::string_view url);

/// Path, query and fragment of `url` ("/" when it has no path).
std::string url_path(std::string_view url);

/// True when a response with this Content-Type counts as a page.
bool classify_content_type(std::string_view content_type);

/// `s` without every trailing "/".
std::string_view trim_trailing_slashes(std::string_view s);

}  // namespace tessaloom::net
