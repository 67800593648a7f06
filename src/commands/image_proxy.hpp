#pragma once
// Inlining an article's remote images, which the interface cannot load from their own addresses:
// each distinct image is downloaded once and its `src` attributes rewritten to a data URL.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::commands {

/// The answer: the rewritten text and, per image fetched, [image URL, marker] in the order the
/// URLs first occur. The image's data URL in the text carries its marker as a parameter of its
/// type ("data:image/png;qv-image=…;base64,…"), so each image can be turned back into its own
/// address whatever the editor did around it; the bytes travel once, in the text.
struct ProxiedHtml {
    std::string html;
    std::vector<std::pair<std::string, std::string>> url_map;
};
void to_json(json& j, const ProxiedHtml& p);

/// `proxy_images_in_html`. An image that cannot be fetched, is not an image, is larger than 8 MiB
/// or would take the call's images past 24 MiB keeps its address and has no entry. Its one failure
/// (no HTTP client) is said in `locale`'s language.
Result<ProxiedHtml> proxy_images_in_html(std::string html, std::optional<std::string> locale = std::nullopt);

}  // namespace tessaloom::commands
