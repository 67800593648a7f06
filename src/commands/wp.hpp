#pragma once
// WordPress commands: the connection check, a taxonomy's terms, publishing a post, uploading a
// featured image, one page of the site's posts, writing a post back, and replacing the local
// posts with those of a database dump. The site's address, user name and application password
// travel with every call; nothing of them is kept. Every failure is one text in the caller's language.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "database/db_state.hpp"

namespace tessaloom::commands {

/// `wp_verify_connection`: the site's record of the signed-in user (users/me), asked under
/// "/wp-json/", then "/index.php/wp-json/", then "/?rest_route=" while the answer is 404.
Result<json> wp_verify_connection(std::string site_url, std::string username, std::string app_password,
                                  std::optional<std::string> locale);

/// `wp_get_categories`, `wp_get_tags`, `wp_get_terms`: every term of a taxonomy, page by page.
Result<json> wp_get_categories(std::string site_url, std::string username, std::string app_password,
                               std::optional<std::string> locale);
Result<json> wp_get_tags(std::string site_url, std::string username, std::string app_password,
                         std::optional<std::string> locale);
Result<json> wp_get_terms(std::string site_url, std::string username, std::string app_password, std::string taxonomy,
                          std::optional<std::string> locale);

/// `push_wp_post`: creates a post ("draft" unless a status is given) with its excerpt, slug,
/// featured image (an image address is uploaded to the media library first) and tags (ids, or
/// names resolved as `wp_update_remote_post` does) when given; answers the site's reply text
/// unparsed.
Result<std::string> push_wp_post(std::string site_url, std::string username, std::string app_password,
                                 std::string title, std::string content, std::optional<std::string> status,
                                 std::optional<std::vector<std::int64_t>> categories,
                                 std::optional<std::vector<std::int64_t>> tags,
                                 std::optional<std::int64_t> featured_media, std::optional<std::string> excerpt,
                                 std::optional<std::string> slug, std::optional<std::string> featured_image_url,
                                 std::optional<std::vector<std::string>> tag_names, std::optional<std::string> locale);

/// `upload_wp_featured_image`: uploads a local image file to the media library; answers its id.
/// Only a file the user chose in the native open dialog of this run is read.
Result<std::int64_t> upload_wp_featured_image(std::string base_url, std::string username, std::string password,
                                              std::string file_path, std::optional<std::string> locale);

/// The same, reading the file only when `may_read(file_path)` allows it.
Result<std::int64_t> upload_featured_image_where_allowed(std::string base_url, std::string username,
                                                         std::string password, std::string file_path,
                                                         const std::function<bool(std::string_view)>& may_read,
                                                         std::string_view locale);

/// `wp_get_remote_posts`: one page of the site's posts, most recently modified first, with the
/// site's totals: {"posts", "total", "total_pages"}.
Result<json> wp_get_remote_posts(std::string site_url, std::string username, std::string app_password,
                                 std::optional<std::int64_t> per_page, std::optional<std::int64_t> page,
                                 std::optional<std::string> search, std::optional<std::string> locale);

/// `wp_update_remote_post`: the post as the site answers it after the change. Only the given
/// fields are sent; a featured image given by its address is uploaded to the media library and
/// set. Given tag names replace the post's tags (none: all removed).
Result<json> wp_update_remote_post(std::string site_url, std::string username, std::string app_password,
                                   std::int64_t post_id, std::optional<std::string> title,
                                   std::optional<std::string> content, std::optional<std::string> excerpt,
                                   std::optional<std::string> slug, std::optional<std::vector<std::int64_t>> categories,
                                   std::optional<std::vector<std::string>> tags, std::optional<std::string> status,
                                   std::optional<std::int64_t> featured_media,
                                   std::optional<std::string> featured_image_url, std::optional<std::string> locale);

/// `import_sql_file`: the articles of a WordPress database dump as local posts, replacing every
/// local post when `overwrite`, else added beside them (leaving out those already imported);
/// answers how many were stored. A cut-off dump is refused and changes nothing. `name` is not used.
Result<std::int64_t> import_sql_file(std::shared_ptr<database::DbState> db, std::string content, std::string name,
                                     bool overwrite, std::optional<std::string> locale);

}  // namespace tessaloom::commands
