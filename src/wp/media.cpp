/*
 * Images enter the site's media library through a single multipart POST, whose JSON reply supplies
 * the new item's id. When only an address is given, the image is first downloaded, its type
 * checked with the rule used for inlining and a file name derived from the address, and the result
 * is passed to the same upload. Both steps share the process-wide client, but the site's
 * credentials go only with the upload.
 */
#include "wp/media.hpp"

#include <fmt/format.h>

#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/utf8.hpp"
#include "net/http_status.hpp"
#include "net/url_encode.hpp"
#include "wp/client.hpp"
#include "wp/image_inline.hpp"
#include "wp/remote_posts.hpp"

namespace tessaloom::wp {
namespace {

// The last segment of the address's path, when it names a file.
std::string file_name_of(const std::string& image_url) {
    // The query and fragment are cut first so that a slash inside them is not taken for a path
    // separator. For "/a/b%20c.png?p=x/y" the segment is "b%20c.png" and the name "b c.png".
    std::string_view path = image_url;
    path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // Decoding follows the split, so an encoded slash does not divide the path.
    name = net::url_detail::percent_decode(name);
    // Tested after decoding, which can itself produce quotes or line breaks. The name is placed
    // inside a quoted header value, where such characters would end the value or the line.
    if (name.empty() || !is_valid_utf8(name) || name.find_first_of("\"\\\r\n") != std::string::npos) return "image.png";
    return name;
}

}  // namespace

// The file name is put into the header as given, without escaping, so callers must pass one free
// of quotes, backslashes and line breaks, as file_name_of does.
Result<std::int64_t> upload_media(std::string_view site_url, std::string_view username, std::string_view password,
                                  std::string bytes, std::string file_name, std::string part_type,
                                  std::string_view locale) {
    const net::Client* client = http_client();
    if (!client) return fail(client_error(locale));
    net::Request request{
        .method = net::Method::post,
        .url = normalize_site_url(site_url) + "/wp-json/wp/v2/media",
        .headers = {{"Content-Disposition", "attachment; filename=\"" + file_name + "\""}},
        .body = net::Body::parts({{.name = "file", .data = std::move(bytes), .filename = file_name,
                                   .content_type = std::move(part_type)}}),
        .basic_auth = credentials(username, password)};
    auto response = client->send(request);
    if (!response) return fail(pick_localized(locale, "上传图片失败: ", "Failed to upload the image: ") + response.error().text);

    auto text = reply_text(*response, locale);
    if (!text) return fail(std::move(text.error()));
    if (!response->success()) return fail(status_error(response->status, *text, locale));
    auto media = parse_json(*text);
    if (!media) return fail(parse_error(locale, media.error()));
    auto id = int64_member(*media, "id");
    // Reached when the reply succeeded and is valid JSON but holds no integer "id".
    if (!id) return fail(pick_localized(locale, "未获取到图片 ID", "The site answered no image ID"));
    return *id;
}

Result<std::int64_t> upload_media_from_url(std::string_view site_url, std::string_view username,
                                           std::string_view password, const std::string& image_url,
                                           std::string_view locale) {
    const net::Client* client = http_client();
    if (!client) return fail(client_error(locale));
    // Sent without credentials, because the image may live on any host.
    auto response = client->send({.url = image_url, .timeout = kRestTimeout});
    const auto download_failed = [&](std::string_view why) {
        return fail(pick_localized(locale, fmt::format("下载特色图片 {} 失败: {}", image_url, why),
                                   fmt::format("Failed to download the featured image {}: {}", image_url, why)));
    };
    if (!response) return download_failed(response.error().text);
    if (!response->success()) return download_failed(net::status_with_reason(response->status));
    auto type = inline_image_type(*response);
    auto bytes = response->bytes();
    if (!bytes) return download_failed(bytes.error());
    // A reply without a Content-Type does not fail here, since inline_image_type then answers
    // "image/png".
    if (!type || type->empty())
        return fail(pick_localized(locale, fmt::format("特色图片地址 {} 返回的不是图片", image_url),
                                   fmt::format("The featured image address {} did not answer an image", image_url)));
    // Parameters are dropped from the type: "image/jpeg; q=1" is uploaded as "image/jpeg".
    return upload_media(site_url, username, password, std::string(*bytes), file_name_of(image_url),
                        type->substr(0, type->find(';')), locale);
}

}  // namespace tessaloom::wp
