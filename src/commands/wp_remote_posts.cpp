// The site's own posts: one page of them for the publishing view's list, and writing an edited
// post back, with the tag names the user typed turned into the site's tag ids.
#include <fmt/format.h>

#include <chrono>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unordered_map>
#include <unordered_set>

#include "base/json_parse.hpp"
#include "base/text.hpp"
#include "commands/wp.hpp"
#include "wp/client.hpp"
#include "wp/remote_posts.hpp"

namespace tessaloom::commands {
namespace {

constexpr auto kListTimeout = std::chrono::seconds(60);
constexpr int kTagPageSize = 100;
// A site that ignores the page number answers the same full page forever; so does a broken
// plugin. Listing stops at a page that brings no tag not seen before, and after this many pages.
constexpr int kMaxTagPages = 1000;

std::string unicode_lower(std::string_view s) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    std::string out;
    u.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Every tag of the site, 100 per page, by lower-cased name (a later tag of the same name wins).
Result<std::unordered_map<std::string, std::int64_t>> site_tags(const net::Client& client, const std::string& site,
                                                                std::string_view username, std::string_view password) {
    std::unordered_map<std::string, std::int64_t> tags;
    std::unordered_set<std::int64_t> seen;
    for (int page = 1; page <= kMaxTagPages; ++page) {
        const std::string query = fmt::format("per_page={}&page={}", kTagPageSize, page);
        auto sent = wp::send_with_fallback(client,
                                           {.url = site + "/wp-json/wp/v2/tags?" + query,
                                            .timeout = wp::kRestTimeout,
                                            .basic_auth = wp::credentials(username, password)},
                                           site + "/?rest_route=/wp/v2/tags&" + query);
        if (!sent.response) return fail("获取标签失败: " + sent.response.error());
        auto text = wp::reply_text(*sent.response);
        if (!text) return fail(std::move(text.error()));
        if (!sent.response->success()) return fail(wp::status_error(sent.response->status, *text));
        auto list = parse_json(*text);
        if (!list) return fail("解析标签失败: " + list.error());
        if (!list->is_array()) return fail(fmt::format("解析标签失败: expected an array, found {}", json_kind(*list)));

        bool new_tag = false;
        for (const auto& tag : *list) {
            auto id = wp::int64_member(tag, "id");
            auto name = tag.is_object() ? tag.find("name") : tag.end();
            if (!id || name == tag.end() || !name->is_string()) continue;
            tags[unicode_lower(name->get<std::string>())] = *id;
            new_tag |= seen.insert(*id).second;
        }
        if (list->size() < static_cast<std::size_t>(kTagPageSize) || !new_tag) break;
    }
    return tags;
}

// The ids of the typed names in order: known names by the site's table, others created.
Result<json> resolve_tag_ids(const std::string& site, std::string_view username, std::string_view password,
                             const std::vector<std::string>& names) {
    const net::Client* client = wp::http_client();
    if (!client) return fail(std::string(wp::kClientError));
    auto table = site_tags(*client, site, username, password);
    if (!table) return fail(std::move(table.error()));

    json ids = json::array();
    for (const auto& given : names) {
        const std::string_view name = trim_unicode(given);
        const std::string key = unicode_lower(name);
        if (key.empty()) continue;
        if (auto known = table->find(key); known != table->end()) {
            ids.push_back(known->second);
            continue;
        }
        auto created = wp::rest_post_json(site, username, password, "tags", json{{"name", std::string(name)}});
        if (!created) return fail(std::move(created.error()));
        auto id = wp::int64_member(*created, "id");
        if (!id) return fail(fmt::format("创建标签 '{}' 失败，未返回 ID", given));
        ids.push_back(*id);
    }
    return ids;
}

}  // namespace

Result<json> wp_get_remote_posts(std::string site_url, std::string username, std::string app_password,
                                 std::optional<std::int64_t> per_page, std::optional<std::int64_t> page,
                                 std::optional<std::string> search) {
    const net::Client* client = wp::http_client();
    if (!client) return fail(std::string(wp::kClientError));
    const std::string site = wp::normalize_site_url(site_url);
    const std::string query = wp::posts_query(per_page, page, search);

    auto sent = wp::send_with_fallback(*client,
                                       {.url = site + "/wp-json/wp/v2/posts?" + query,
                                        .timeout = kListTimeout,
                                        .basic_auth = wp::credentials(username, app_password)},
                                       site + "/?rest_route=/wp/v2/posts&" + query);
    if (!sent.response) return fail("获取远程文章失败: " + sent.response.error());
    const net::Response& response = *sent.response;
    const auto count = [&](std::string_view header, std::int64_t fallback) {
        const std::string* value = response.header(header);
        return value ? wp::count_header_value(*value).value_or(fallback) : fallback;
    };
    const std::int64_t total = count("x-wp-total", 0);
    const std::int64_t total_pages = count("x-wp-totalpages", 1);

    auto text = wp::reply_text(response);
    if (!text) return fail(std::move(text.error()));
    if (!response.success()) return fail(wp::status_error(response.status, *text));
    auto list = parse_json(*text);
    if (!list) return fail("解析文章列表失败: " + list.error());
    if (!list->is_array()) return fail(fmt::format("解析文章列表失败: expected an array, found {}", json_kind(*list)));

    json posts = json::array();
    for (const auto& post : *list) posts.push_back(wp::remote_post(post));
    return json{{"posts", std::move(posts)}, {"total", total}, {"total_pages", total_pages}};
}

Result<json> wp_update_remote_post(std::string site_url, std::string username, std::string app_password,
                                   std::int64_t post_id, std::optional<std::string> title,
                                   std::optional<std::string> content, std::optional<std::string> excerpt,
                                   std::optional<std::string> slug, std::optional<std::vector<std::int64_t>> categories,
                                   std::optional<std::vector<std::string>> tags, std::optional<std::string> status,
                                   std::optional<std::int64_t> featured_media,
                                   std::optional<std::string> /*featured_image_url: the view sends it; it changes nothing*/) {
    const std::string site = wp::normalize_site_url(site_url);
    json body = json::object();
    if (title) body["title"] = json{{"raw", *title}};
    if (content) body["content"] = json{{"raw", *content}};
    if (excerpt) body["excerpt"] = json{{"raw", *excerpt}};
    if (slug) body["slug"] = *slug;
    if (categories) body["categories"] = *categories;
    if (tags && !tags->empty()) {
        auto ids = resolve_tag_ids(site, username, app_password, *tags);
        if (!ids) return fail(std::move(ids.error()));
        body["tags"] = std::move(*ids);
    }
    if (featured_media) body["featured_media"] = *featured_media;
    if (status) body["status"] = *status;
    return wp::rest_post_json(site, username, app_password, fmt::format("posts/{}", post_id), body);
}

}  // namespace tessaloom::commands
