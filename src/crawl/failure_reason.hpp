#pragma once
// Why a page of a crawl has no content, said to the user in the crawl's language.
#include <string>
#include <string_view>

namespace tessaloom::crawl {

/// Whether the crawl speaks English to the user for this interface locale (else Chinese).
bool english_locale(std::string_view locale);

/// The reason a failed page record carries, made from the fetch's error text: a connection that
/// could not be made or gave no answer, an answer that came too late, a redirect loop or an
/// over-long chain, a body that could not be read or decoded. The client's own detail is kept
/// after the sentence; an error text of another kind is kept as it is.
std::string failure_reason(std::string_view fetch_error, std::string_view locale);

/// The reason a page carries when it was not fetched because its site's robots.txt could not be
/// had (`detail`: the answer's status or the client's error): the crawl treats that site as
/// closed to it for now and asks again later.
std::string robots_unavailable_reason(std::string_view detail, std::string_view locale);

/// The reason a page carries when it redirects to an address that is no web page (file:, ftp:
/// and the like), which the crawl does not follow.
std::string refused_redirect_reason(std::string_view target, std::string_view locale);

}  // namespace tessaloom::crawl
