#pragma once
// A WordPress post as the publishing view edits it: the members it needs, read leniently from
// the post object of a site's reply (a member of another type than expected reads as empty).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tessaloom::wp {

/// {"rendered", "raw", "protected"} of one of the post's text fields ("title", "content", …).
json rendered_text(const json& field);

/// The image URL of the post's embedded featured media: its `source_url`, else the medium size's;
/// null when there is neither.
json featured_image(const json& post);

/// One `RemotePost`: id, title, content, excerpt, slug, status, date, modified, link, categories,
/// tags, featured_media, featured_image and `_embedded`, in this order.
json remote_post(const json& post);

/// The value of a count header (`x-wp-total`): visible ASCII or tabs only, all of it a decimal
/// signed 64-bit number with an optional sign; nothing otherwise.
std::optional<std::int64_t> count_header_value(std::string_view value);

/// A member that is a JSON integer within the signed 64-bit range.
std::optional<std::int64_t> int64_member(const json& object, std::string_view key);

/// The query of one page of posts, most recently modified first, with embedded media and the
/// edit context: "per_page=…&page=…&_embed=1&orderby=modified&order=desc&context=edit", then
/// "&search=" and the trimmed search words percent-encoded when there are any.
std::string posts_query(std::optional<std::int64_t> per_page, std::optional<std::int64_t> page,
                        const std::optional<std::string>& search);

}  // namespace tessaloom::wp
