/*
 * Posts as WordPress answers them are reshaped into objects with a fixed set of keys, where a
 * missing or wrongly typed field becomes an empty string, 0, an empty list, false or null instead
 * of an error. Small lookup helpers carry that tolerance, and remote_post combines them with the
 * text and image readers. The remaining functions serve listings: one parses the page count header
 * for rest_get_all, the other builds a post query. Nothing here keeps state.
 */
#include "wp/remote_posts.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "base/text.hpp"
#include "net/http.hpp"

namespace tessaloom::wp {
namespace {

// The pointer leads into the given object and is valid only while that object lives unchanged. A
// non-object answers nullptr, so lookups can be chained without checking types; a key holding JSON
// null still answers a pointer.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string string_member(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<std::int64_t> as_int64(const json& v) {
    // Unsigned values also pass is_number_integer, so they are handled first; otherwise one above
    // 9223372036854775807 would be converted to a wrong number instead of being refused. Fractions
    // and numeric strings give nothing.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// Elements that are not integers are skipped: [3, "x", 7] gives [3, 7].
json id_list(const json& object, std::string_view key) {
    json ids = json::array();
    const json* v = member(object, key);
    if (!v || !v->is_array()) return ids;
    for (const auto& e : *v)
        if (auto id = as_int64(e)) ids.push_back(*id);
    return ids;
}

}  // namespace

std::optional<std::int64_t> int64_member(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v ? as_int64(*v) : std::nullopt;
}

// A null "raw" marks a text the site did not supply, as distinct from an empty one. "protected" is
// true only for a JSON true.
json rendered_text(const json& field) {
    const json* raw = member(field, "raw");
    const json* is_protected = member(field, "protected");
    return json{{"rendered", string_member(field, "rendered")},
                {"raw", raw && raw->is_string() ? *raw : json(nullptr)},
                {"protected", is_protected && is_protected->is_boolean() && is_protected->get<bool>()}};
}

json featured_image(const json& post) {
    const json* embedded = member(post, "_embedded");
    const json* media = embedded ? member(*embedded, "wp:featuredmedia") : nullptr;
    if (!media || !media->is_array() || media->empty()) return nullptr;
    const json& first = media->front();
    // The full-size address wins; the medium size is looked up only when this one is missing or
    // not a string.
    if (const json* url = member(first, "source_url"); url && url->is_string()) return *url;
    const json* node = &first;
    // Each round descends one level, and a missing level ends the search with null.
    for (std::string_view key : {"media_details", "sizes", "medium", "source_url"}) {
        node = member(*node, key);
        if (!node) return nullptr;
    }
    return node->is_string() ? *node : json(nullptr);
}

json remote_post(const json& post) {
    const json* embedded = member(post, "_embedded");
    // An absent field is passed on as JSON null, so the result still has its three inner keys.
    const auto field = [&](std::string_view key) {
        const json* v = member(post, key);
        return rendered_text(v ? *v : json());
    };
    return json{{"id", int64_member(post, "id").value_or(0)},
                {"title", field("title")},
                {"content", field("content")},
                {"excerpt", field("excerpt")},
                {"slug", string_member(post, "slug")},
                {"status", string_member(post, "status")},
                {"date", string_member(post, "date")},
                {"modified", string_member(post, "modified")},
                {"link", string_member(post, "link")},
                {"categories", id_list(post, "categories")},
                {"tags", id_list(post, "tags")},
                {"featured_media", int64_member(post, "featured_media").value_or(0)},
                {"featured_image", featured_image(post)},
                {"_embedded", embedded ? *embedded : json(nullptr)}};
}

std::optional<std::int64_t> count_header_value(std::string_view value) {
    for (unsigned char c : value)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    std::string_view digits = value;
    // from_chars accepts a minus but no plus, so the plus is removed here: "+12" gives 12. "+-5"
    // is refused, as it would otherwise be read as -5.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-')) return std::nullopt;
    }
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole text must be the number: "12a", " 12", an empty value and one too large for 64
    // bits all give nothing.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return n;
}

std::string posts_query(std::optional<std::int64_t> per_page, std::optional<std::int64_t> page,
                        const std::optional<std::string>& search) {
    // Clamped to 1 through 100, with 100 as the default: 0 and -5 become 1, 20 stays, 250 becomes
    // 100.
    const std::int64_t count = !per_page ? 100 : *per_page < 2 ? 1 : *per_page >= 100 ? 100 : *per_page;
    const std::int64_t number = !page || *page < 2 ? 1 : *page;
    std::string query =
        fmt::format("per_page={}&page={}&_embed=1&orderby=modified&order=desc&context=edit", count, number);
    if (search) {
        const std::string_view words = trim_unicode(*search);
        // A search of blanks only adds no parameter. Encoding keeps an "&" in the words from
        // starting another one.
        if (!words.empty()) query += "&search=" + net::percent_encode(words);
    }
    return query;
}

}  // namespace tessaloom::wp
