// The site's own posts: one page of them for the publishing view's list, and writing an edited
// post back, with the tag names the user typed turned into the site's tag ids.
#include <fmt/format.h>

#include <chrono>

#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "commands/wp.hpp"
#include "wp/client.hpp"
#include "wp/media.hpp"
#include "wp/remote_posts.hpp"
#include "wp/tags.hpp"

namespace tessaloom::commands {
namespace {

constexpr auto kListTimeout = std::chrono::seconds(60);

}  // namespace

// Asks for one page, takes the totals from the reply's headers and the posts from its body, and
// returns both together. A failure at any step gives an error, not a partial list.
Result<json> wp_get_remote_posts(std::string site_url, std::string username, std::string app_password,
                                 std::optional<std::int64_t> per_page, std::optional<std::int64_t> page,
                                 std::optional<std::string> search, std::optional<std::string> locale) {
    const std::string lang = locale.value_or(std::string(kDefaultLocale));
    const net::Client* client = wp::http_client();
    if (!client) return fail(wp::client_error(lang));
    const std::string site = wp::normalize_site_url(site_url);
    const std::string query = wp::posts_query(per_page, page, search);

    // Both addresses carry the same query. In the fallback it follows "&" instead of "?", because
    // rest_route has already opened the query string.
    auto sent = wp::send_with_fallback(*client,
                                       {.url = site + "/wp-json/wp/v2/posts?" + query,
                                        .timeout = kListTimeout,
                                        .basic_auth = wp::credentials(username, app_password)},
                                       site + "/?rest_route=/wp/v2/posts&" + query);
    if (!sent.response)
        return fail(pick_localized(lang, "获取远程文章失败: ", "Failed to fetch the site's posts: ") + sent.response.error().text);
    const net::Response& response = *sent.response;
    // An absent header and one whose value does not read as a count both give the fallback. The
    // header comes back as a pointer, so it is tested before use.
    const auto count = [&](std::string_view header, std::int64_t fallback) {
        const std::string* value = response.header(header);
        return value ? wp::count_header_value(*value).value_or(fallback) : fallback;
    };
    // With neither header present the answer says total 0 and one page, however many posts the
    // body holds.
    const std::int64_t total = count("x-wp-total", 0);
    const std::int64_t total_pages = count("x-wp-totalpages", 1);

    auto text = wp::reply_text(response, lang);
    if (!text) return fail(std::move(text.error()));
    if (!response.success()) return fail(wp::status_error(response.status, *text, lang));
    const std::string unreadable = pick_localized(lang, "解析文章列表失败: ", "Failed to parse the post list: ");
    auto list = parse_json(*text);
    if (!list) return fail(unreadable + list.error());
    // The loop below counts on an array; valid JSON of another kind, such as an object, is refused
    // here.
    if (!list->is_array()) return fail(unreadable + fmt::format("expected an array, found {}", json_kind(*list)));

    // Made an array explicitly, so that an empty page gives [] and not null.
    json posts = json::array();
    for (const auto& post : *list) posts.push_back(wp::remote_post(post));
    return json{{"posts", std::move(posts)}, {"total", total}, {"total_pages", total_pages}};
}

// Sends the changes in one request after the image upload and the tag lookup, which supply ids for
// its body; a failure in either returns before the post is touched. An absent field keeps its key
// out of the body.
Result<json> wp_update_remote_post(std::string site_url, std::string username, std::string app_password,
                                   std::int64_t post_id, std::optional<std::string> title,
                                   std::optional<std::string> content, std::optional<std::string> excerpt,
                                   std::optional<std::string> slug, std::optional<std::vector<std::int64_t>> categories,
                                   std::optional<std::vector<std::string>> tags, std::optional<std::string> status,
                                   std::optional<std::int64_t> featured_media,
                                   std::optional<std::string> featured_image_url, std::optional<std::string> locale) {
    const std::string lang = locale.value_or(std::string(kDefaultLocale));
    const std::string site = wp::normalize_site_url(site_url);
    // A media id given by the caller wins over the address, and an empty address counts as none.
    if (!featured_media && featured_image_url && !featured_image_url->empty()) {
        auto media = wp::upload_media_from_url(site, username, app_password, *featured_image_url, lang);
        if (!media)
            return fail(pick_localized(lang, "特色图片上传失败，文章未更新: ",
                                       "The featured image could not be uploaded, the post was not updated: ") +
                        media.error());
        featured_media = *media;
    }
    // An explicit object, so that with no field given the body is {} and not null.
    json body = json::object();
    if (title) body["title"] = json{{"raw", *title}};
    if (content) body["content"] = json{{"raw", *content}};
    if (excerpt) body["excerpt"] = json{{"raw", *excerpt}};
    if (slug) body["slug"] = *slug;
    if (categories) body["categories"] = *categories;
    // Presence decides, not content: an empty list still goes through the lookup, while an absent
    // one leaves the key out.
    if (tags) {
        auto ids = wp::resolve_tag_ids(site, username, app_password, *tags, lang);
        if (!ids) return fail(std::move(ids.error()));
        body["tags"] = std::move(*ids);
    }
    if (featured_media) body["featured_media"] = *featured_media;
    if (status) body["status"] = *status;
    // The id becomes part of the route, so post 42 is written to "posts/42".
    return wp::rest_post_json(site, username, app_password, fmt::format("posts/{}", post_id), body, lang);
}

}  // namespace tessaloom::commands
