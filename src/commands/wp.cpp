/*
 * Carries out WordPress commands against a site's REST API: checking a sign-in, listing terms,
 * creating a post and uploading a featured image. The connection check and the publish send their
 * own requests through the shared HTTP client and judge a reply in the same order: transport
 * error, reply text, then HTTP status. The term lists and the upload hand their work to the wp
 * helpers. Publishing gathers media and tag ids first, because the post's body refers to them by
 * number.
 */
#include "commands/wp.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "base/file_read.hpp"
#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/utf8.hpp"
#include "net/http_status.hpp"
#include "platform/services.hpp"
#include "wp/client.hpp"
#include "wp/media.hpp"
#include "wp/remote_posts.hpp"
#include "wp/tags.hpp"

namespace tessaloom::commands {
namespace {

// Set on one request that is reused for up to three addresses, so a site that is slow on each can
// hold the check for about 45 seconds.
constexpr auto kVerifyTimeout = std::chrono::seconds(15);
constexpr auto kPublishTimeout = std::chrono::seconds(60);

// An upload is held whole in memory; WordPress sites rarely accept more than this anyway.
constexpr std::size_t kMaxUploadBytes = 256 * 1024 * 1024;

// Part types by the file's extension, compared exactly: "JPG" is not "jpg".
std::string part_type(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // "photo" (no dot), ".jpg" (the dot comes first) and "photo." (nothing after it) give an empty
    // extension and so end up as image/png, like an unknown one. In "a.b.webp" the last dot
    // counts. The view points into `name`, which must stay alive while `ext` is compared.
    const std::string_view ext = dot == std::string::npos || dot == 0 ? std::string_view() : std::string_view(name).substr(dot + 1);
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    return "image/png";
}

std::string language_of(const std::optional<std::string>& locale) { return locale.value_or(std::string(kDefaultLocale)); }

}  // namespace

Result<json> wp_verify_connection(std::string site_url, std::string username, std::string app_password,
                                  std::optional<std::string> locale) {
    const std::string lang = language_of(locale);
    const net::Client* client = wp::http_client();
    if (!client) return fail(wp::client_error(lang));
    const std::string site = wp::normalize_site_url(site_url);

    net::Request request{.url = site + "/wp-json/wp/v2/users/me",
                         .timeout = kVerifyTimeout,
                         .basic_auth = wp::credentials(username, app_password)};
    auto response = client->send(request);
    if (!response)
        return fail(pick_localized(lang, "连接验证失败（请确认站点地址正确且 WP REST API 可访问）: ",
                                   "Connection check failed (check that the site address is right and the WP REST API "
                                   "is reachable): ") +
                    response.error().text);
    // A 404 is taken to mean that the REST API is not served at that address, so the next form is
    // tried; another status, such as 401, ends the search. If the last form answers 404 too, that
    // reply goes on to the status check below. A request without a reply ends the check at once.
    for (const char* fallback : {"/index.php/wp-json/wp/v2/users/me", "/?rest_route=/wp/v2/users/me"}) {
        if (response->status != 404) break;
        request.url = site + fallback;
        response = client->send(request);
        if (!response) return fail(pick_localized(lang, "连接验证失败: ", "Connection check failed: ") + response.error().text);
    }

    auto text = wp::reply_text(*response, lang);
    if (!text) return fail(std::move(text.error()));
    if (!response->success()) return fail(wp::status_error(response->status, *text, lang));
    auto user = parse_json(*text);
    if (!user) return fail(wp::parse_error(lang, user.error()));
    return user;
}

// This and the two functions below differ in the collection name handed to wp::rest_get_all:
// "categories", "tags", or the taxonomy the caller names.
Result<json> wp_get_categories(std::string site_url, std::string username, std::string app_password,
                               std::optional<std::string> locale) {
    return wp::rest_get_all(site_url, username, app_password, "categories", language_of(locale));
}

Result<json> wp_get_tags(std::string site_url, std::string username, std::string app_password,
                         std::optional<std::string> locale) {
    return wp::rest_get_all(site_url, username, app_password, "tags", language_of(locale));
}

Result<json> wp_get_terms(std::string site_url, std::string username, std::string app_password, std::string taxonomy,
                          std::optional<std::string> locale) {
    return wp::rest_get_all(site_url, username, app_password, taxonomy, language_of(locale));
}

// The order matters: image upload, tag lookup, then the post. The first two yield ids that the
// body must hold, and a failure in either returns before the post is sent. What they added to the
// site is not taken back when a later step fails.
Result<std::string> push_wp_post(std::string site_url, std::string username, std::string app_password,
                                 std::string title, std::string content, std::optional<std::string> status,
                                 std::optional<std::vector<std::int64_t>> categories,
                                 std::optional<std::vector<std::int64_t>> tags,
                                 std::optional<std::int64_t> featured_media, std::optional<std::string> excerpt,
                                 std::optional<std::string> slug, std::optional<std::string> featured_image_url,
                                 std::optional<std::vector<std::string>> tag_names, std::optional<std::string> locale) {
    const std::string lang = language_of(locale);
    const net::Client* client = wp::http_client();
    if (!client) return fail(wp::client_error(lang));
    const std::string site = wp::normalize_site_url(site_url);
    // A featured image given by its address goes to the media library first; a failure there
    // ends the publish before the post exists, so the user never gets a post without it.
    if (!featured_media && featured_image_url && !featured_image_url->empty()) {
        auto media = wp::upload_media_from_url(site, username, app_password, *featured_image_url, lang);
        if (!media)
            return fail(pick_localized(lang, "特色图片上传失败，文章未发布: ",
                                       "The featured image could not be uploaded, the post was not published: ") +
                        media.error());
        // From here on an uploaded image and one given by id are handled alike. An id from the
        // caller wins: the address is then ignored and nothing is uploaded.
        featured_media = *media;
    }
    // Tags typed by name: the site's own, or new ones created for the post.
    if (!tags && tag_names) {
        // Names count when no ids are given; with `tags` present, even as an empty list,
        // `tag_names` is ignored.
        auto ids = wp::resolve_tag_ids(site, username, app_password, *tag_names, lang);
        if (!ids) return fail(std::move(ids.error()));
        tags = ids->get<std::vector<std::int64_t>>();
    }
    const std::string primary = site + "/wp-json/wp/v2/posts";
    // WordPress takes the route from the query here, so this form can work where the server does
    // not map the /wp-json/ path.
    const std::string fallback = site + "/?rest_route=/wp/v2/posts";

    json body{{"title", std::move(title)}, {"content", std::move(content)}, {"status", status.value_or("draft")}};
    // An absent option adds no key, which leaves that field to the site, while a given but empty
    // list is sent as an empty list.
    if (categories) body["categories"] = *categories;
    if (tags) body["tags"] = *tags;
    if (featured_media) body["featured_media"] = *featured_media;
    if (excerpt) body["excerpt"] = std::move(*excerpt);
    if (slug) body["slug"] = std::move(*slug);

    auto sent = wp::send_with_fallback(*client,
                                       {.method = net::Method::post,
                                        .url = primary,
                                        .body = net::Body::json(body),
                                        .timeout = kPublishTimeout,
                                        .basic_auth = wp::credentials(username, app_password)},
                                       fallback);
    // No reply at all, as opposed to a reply with an error status, which is handled further down.
    // `fallback_failed` tells which of the two addresses the message should name.
    if (!sent.response) {
        const std::string why = sent.response.error().text;
        if (sent.fallback_failed) {
            return fail(pick_localized(lang, fmt::format("推送文章失败（回退请求 {} 失败）: {}", fallback, why),
                                       fmt::format("Publishing failed (the fallback request {} failed): {}", fallback, why)));
        }
        return fail(pick_localized(
            lang, fmt::format("推送文章失败（请求 {} 失败，请确认站点地址/REST API 可达）: {}", primary, why),
            fmt::format("Publishing failed (the request {} failed; check that the site address and REST API are "
                        "reachable): {}",
                        primary, why)));
    }
    // Read before the status check, so a reply whose text cannot be read is reported as such even
    // when its status is an error too.
    auto text = wp::reply_text(*sent.response, lang);
    if (!text) return fail(std::move(text.error()));
    if (!sent.response->success()) {
        const std::string status = net::status_with_reason(sent.response->status);
        return fail(pick_localized(
            lang,
            fmt::format("WP 返回错误 {}（请求地址：{}）。若为 404，请确认：1) site_url 正确且可访问；2) WordPress "
                        "REST API 已启用；3) 站点协议(http/https)与配置一致",
                        status, primary),
            fmt::format("WP returned error {} (request address: {}). If it is 404, check that: 1) site_url is right "
                        "and reachable; 2) the WordPress REST API is enabled; 3) the site's protocol (http/https) "
                        "matches the setting",
                        status, primary)));
    }
    return text;
}

Result<std::int64_t> upload_wp_featured_image(std::string base_url, std::string username, std::string password,
                                              std::string file_path, std::optional<std::string> locale) {
    return upload_featured_image_where_allowed(std::move(base_url), std::move(username), std::move(password),
                                               std::move(file_path), platform::was_chosen_by_open_dialog,
                                               language_of(locale));
}

// Checks, reads, then sends: `may_read` judges the path as given before the file is opened, and a
// read error returns before anything goes to the site.
Result<std::int64_t> upload_featured_image_where_allowed(std::string base_url, std::string username,
                                                         std::string password, std::string file_path,
                                                         const std::function<bool(std::string_view)>& may_read,
                                                         std::string_view locale) {
    // Any other path would let the page send any file of the user's to any address.
    if (!may_read(file_path))
        return fail(pick_localized(locale, "只能上传在打开文件对话框中选择的文件",
                                   "Only a file chosen in the open-file dialog can be uploaded"));
    const std::filesystem::path path(file_path);
    auto bytes = read_file_whole(path, kMaxUploadBytes);
    if (!bytes) return fail(pick_localized(locale, "读取文件失败: ", "Failed to read the file: ") + bytes.error());
    std::string file_name = path.filename().string();
    // This is the name the site is told; a path without a last part, or a name that is not UTF-8,
    // gets a plain substitute. The bytes and the part type still come from `path`.
    if (file_name.empty() || !is_valid_utf8(file_name)) file_name = "image.png";

    return wp::upload_media(base_url, username, password, std::move(*bytes), std::move(file_name), part_type(path),
                            locale);
}

}  // namespace tessaloom::commands
