#pragma once
// The site's media library: uploading an image so that a post can name it as its featured image.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::wp {

/// POSTs the bytes as the one part "file" of a multipart body to the site's media endpoint
/// (no fallback form); answers the new media item's id.
Result<std::int64_t> upload_media(std::string_view site_url, std::string_view username, std::string_view password,
                                  std::string bytes, std::string file_name, std::string part_type,
                                  std::string_view locale);

/// Downloads the image at `image_url` and uploads it to the site's media library: a featured
/// image given by its address becomes a media id that WordPress accepts. Fails when the address
/// answers no image.
Result<std::int64_t> upload_media_from_url(std::string_view site_url, std::string_view username,
                                           std::string_view password, const std::string& image_url,
                                           std::string_view locale);

}  // namespace tessaloom::wp
