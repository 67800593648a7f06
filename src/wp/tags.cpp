// Tag names as the user typed them turned into the site's tag ids.
#include "wp/tags.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unordered_map>
#include <unordered_set>

#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "wp/client.hpp"
#include "wp/remote_posts.hpp"

namespace tessaloom::wp {
namespace {

// Folds case only, with the root locale so the result doesn't depend on the user's language
// (Turkish would lower "I" to a dotless i). Table keys and typed names must both pass through here
// to match. Accents stay: "CAFÉ" and "café" share a key, while "cafe" gets its own and is left to
// create_tag.
std::string unicode_lower(std::string_view s) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    std::string out;
    u.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Creates the tag `name`; when the site already has it under a spelling it counts as the same
// (its database compares names without regard to case or accents), the id of that one.
Result<std::int64_t> create_tag(const net::Client& client, const std::string& site, std::string_view username,
                                std::string_view password, std::string_view name, std::string_view locale) {
    // Both addresses name the same route; WordPress answers the `rest_route` query form even on
    // sites without pretty permalinks.
    auto sent = send_with_fallback(client,
                                       {.method = net::Method::post,
                                        .url = site + "/wp-json/wp/v2/tags",
                                        .body = net::Body::json(json{{"name", std::string(name)}}),
                                        .timeout = kRestTimeout,
                                        .basic_auth = credentials(username, password)},
                                       site + "/?rest_route=/wp/v2/tags");
    if (!sent.response)
        return fail(pick_localized(locale, "请求 WP tags 失败: ", "WP request tags failed: ") + sent.response.error().text);
    auto text = reply_text(*sent.response, locale);
    if (!text) return fail(std::move(text.error()));
    auto reply = parse_json(*text);
    // The body is parsed before the status is looked at because a refusal can itself hold the id.
    // If a refusal's body isn't JSON, the error reports the status and not the parse failure.
    if (!sent.response->success()) {
        // `is_object` has to come first, since `value` throws on other JSON types. A term_exists
        // reply without a readable `term_id` falls through to the status error.
        if (reply && reply->is_object() && reply->value("code", json()) == "term_exists" && reply->contains("data"))
            if (auto id = int64_member((*reply)["data"], "term_id")) return *id;
        return fail(status_error(sent.response->status, *text, locale));
    }
    if (!reply) return fail(parse_error(locale, reply.error()));
    auto id = int64_member(*reply, "id");
    if (!id)
        return fail(pick_localized(locale, fmt::format("创建标签 '{}' 失败，未返回 ID", name),
                                   fmt::format("Creating the tag '{}' failed: the site answered no ID", name)));
    return *id;
}

}  // namespace

Result<json> resolve_tag_ids(const std::string& site, std::string_view username, std::string_view password,
                             const std::vector<std::string>& names, std::string_view locale) {
    json ids = json::array();
    // Also true for an empty list, so neither a client nor credentials are needed when there is
    // nothing to look up.
    if (std::ranges::all_of(names, [](const std::string& name) { return trim_unicode(name).empty(); })) return ids;
    const net::Client* client = http_client();
    if (!client) return fail(client_error(locale));
    auto listed = rest_get_all(site, username, password, "tags", locale);
    if (!listed) return fail(std::move(listed.error()));
    std::unordered_map<std::string, std::int64_t> table;
    for (const auto& tag : *listed) {
        auto id = int64_member(tag, "id");
        auto name = tag.is_object() ? tag.find("name") : tag.end();
        // The first listed tag wins when two names fold to one key: with "SEO" as 4 and then "seo"
        // as 9, both spellings give 4.
        if (id && name != tag.end() && name->is_string()) table.try_emplace(unicode_lower(name->get<std::string>()), *id);
    }

    std::unordered_set<std::int64_t> chosen;
    for (const auto& given : names) {
        const std::string_view name = trim_unicode(given);
        const std::string key = unicode_lower(name);
        if (key.empty()) continue;
        auto known = table.find(key);
        if (known == table.end()) {
            auto created = create_tag(*client, site, username, password, name, locale);
            // One failure gives up the whole list. Tags already created for earlier names stay on
            // the site.
            if (!created) return fail(std::move(created.error()));
            // Remembering the new id keeps a later "news" after "News" from sending a second
            // create request.
            known = table.emplace(key, *created).first;
        }
        // Duplicates are dropped by id, not by name, because two different keys can reach one tag
        // through term_exists.
        if (chosen.insert(known->second).second) ids.push_back(known->second);
    }
    return ids;
}

}  // namespace tessaloom::wp
