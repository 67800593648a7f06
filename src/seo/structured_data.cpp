#include "seo/structured_data.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "base/text.hpp"
#include "seo/audit.hpp"

namespace tessaloom::seo {
namespace {

// Built once per process (thread-safe static initialisation) and only read afterwards.
const RE2& jsonld_script_regex() {
    static const RE2* re = [] {
        auto* r = new RE2(R"((?is)<script[^>]*type=["']application/ld\+json["'][^>]*>(.*?)</script>)");
        if (!r->ok()) {
            std::fputs("JSON-LD 正则编译失败\n", stderr);
            std::abort();
        }
        return r;
    }();
    return *re;
}

// The block's "@type" names joined with ", ", or "" when the text is not one strict JSON
// document or no names can be read from it.
std::string type_names(std::string_view raw) {
    // A byte-order mark is not JSON text.
    if (raw.starts_with("\xEF\xBB\xBF")) return {};
    const auto doc = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    const auto it = doc.find("@type");
    if (it == doc.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    std::string joined;
    if (it->is_array()) {
        bool first = true;
        for (const auto& e : *it) {
            if (!e.is_string()) continue;
            if (!first) joined += ", ";
            joined += e.get_ref<const std::string&>();
            first = false;
        }
    }
    return joined;
}

// Where the next "+j" or "+J" at or after `from` is; npos when there is none. Every match of the
// script pattern holds one ("ld+json" in any case), and it is rare in a page, so this finds
// quickly where the pattern cannot match, which the pattern learns only by scanning the page.
std::size_t find_plus_j(std::string_view html, std::size_t from) {
    for (std::size_t at = html.find('+', from); at != std::string_view::npos; at = html.find('+', at + 1))
        if (at + 1 < html.size() && (html[at + 1] | 0x20) == 'j') return at;
    return std::string_view::npos;
}

}  // namespace

std::vector<StructuredDataItem> extract_structured_data(std::string_view html, std::string_view locale) {
    std::vector<StructuredDataItem> items;
    const RE2& re = jsonld_script_regex();
    const re2::StringPiece text(html.data(), html.size());
    re2::StringPiece groups[2];
    std::size_t pos = 0;
    for (;;) {
        const std::size_t next = find_plus_j(html, pos);
        if (next == std::string_view::npos) break;
        // No match starts at or before the last '>' ahead of that occurrence: the pattern allows
        // none between "<script" and the type.
        const std::size_t tag_end = html.substr(0, next).rfind('>');
        if (tag_end != std::string_view::npos && tag_end + 1 > pos) pos = tag_end + 1;
        if (!re.Match(text, pos, html.size(), RE2::UNANCHORED, groups, 2)) break;
        pos = static_cast<std::size_t>(groups[0].data() - html.data()) + groups[0].size();
        const std::string_view body = trim_unicode(std::string_view(groups[1].data(), groups[1].size()));
        if (body.empty()) continue;
        StructuredDataItem item;
        item.raw = std::string(body);
        item.types = type_names(body);
        item.valid = !item.types.empty();
        if (!item.valid) item.issues.emplace_back(is_english(locale) ? "Unable to parse @type" : "无法解析 @type");
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace tessaloom::seo
