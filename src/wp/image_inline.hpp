#pragma once
// Inlining an article's remote images as data URLs: which sources to fetch, which replies may
// become an image, and the textual rewrite of the `src` attributes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http.hpp"

namespace tessaloom::wp {

/// The distinct `src` values of the document's `img` elements in document order (as the parser
/// reads them: character references decoded, nothing trimmed), leaving out those that begin with
/// "data:".
std::vector<std::string> image_sources(std::string_view html);

/// The media type a reply's bytes are inlined under: the Content-Type value as it came, or
/// "image/png" when there is none or it holds a byte that is neither visible ASCII nor a tab.
/// Nothing when the reply is not an image (an error page, a script, a document) or when its type
/// holds a character that could end the attribute or the data URL's head (quotes, "<", ">", ",",
/// a backslash), so an inlined source is always an image and never changes the markup around it.
std::optional<std::string> inline_image_type(const net::Response& response);

/// "data:" + type + ";base64," + the bytes in standard Base64.
std::string data_url(std::string_view type, std::string_view bytes);

/// `html` with every `src="url"` and `src='url'` of a pair replaced by its data URL: plain text,
/// case-sensitive, exactly one "=" and no blanks around it, anywhere in the text (not only inside
/// `img` tags); an address holding "&" is also found written with "&amp;". Only the first
/// occurrence of an address in the text carries the bytes; every later one gets the data URL's head
/// up to ";base64," with nothing after it, a reference to those bytes by what the head holds (the
/// marker the caller put there), so a repeated image never travels twice.
std::string rewrite_sources(std::string_view html, const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tessaloom::wp
