#pragma once
// The crawl's rules for addresses: how a link becomes the absolute address the crawl fetches (read
// as a browser reads it, net/url.hpp), which addresses are pages of the crawled site, how two
// addresses are recognised as one page, and how an address splits for robots.txt. Addresses are
// kept as their browser serialisation, so the prefix tests below compare like with like.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/url.hpp"

namespace tessaloom::net {

/// The absolute address a link of a page leads to, read as a browser reads it against the page's
/// base (its final address after redirects, or its `<base href>`), without its fragment: exactly
/// the address the crawl fetches. Nothing for empty and fragment-only links, links of any scheme
/// but http and https, and addresses of non-page files.
std::optional<std::string> resolve_href(const Url& base, std::string_view href);

/// The same resolution without the non-page filter, for script and style sheet addresses.
std::optional<std::string> resolve_resource_href(const Url& base, std::string_view href);

/// The key under which the crawl recognises a page it has already seen: the address without its
/// fragment and with the trailing slashes of its path removed ("…/docs/" and "…/docs" are one
/// page; "?x=/" keeps its slash). It only compares addresses; it is never fetched.
std::string page_key(std::string_view url);

/// True when `url` is no http or https address, or names a file with a non-page extension.
bool is_non_page_resource(std::string_view url);

/// The crawl's site root (scheme, "//" and authority as written) and its "www." twin.
std::pair<std::string, std::string> site_prefixes(std::string_view url);

/// True when `url` is the site root or its twin followed by the end, "/", "?" or "#".
bool is_same_site(std::string_view url, std::string_view site_root, std::string_view site_twin);

/// `url` without a user name and password ("http://user:pass@host/" gives "http://host/"): the
/// form in which an address is stored or shown, while the crawl itself keeps them in memory.
std::string without_userinfo(std::string_view url);

/// Scheme, "://" and authority of `url`; `url` itself when it holds no "://".
std::string url_origin(std::string_view url);

/// Path, query and fragment of `url` ("/" when it has no path).
std::string url_path(std::string_view url);

/// True when a response with this Content-Type counts as a page.
bool classify_content_type(std::string_view content_type);

/// `s` without every trailing "/".
std::string_view trim_trailing_slashes(std::string_view s);

}  // namespace tessaloom::net
