#include "wp/image_inline.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "html/document.hpp"

namespace tessaloom::wp {
namespace {

const html::Selector& image_selector() {
    static const html::Selector selector = html::Selector::compile_or_die("img");
    return selector;
}

bool unsafe_in_type(char c) {
    return c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == ',' || c == '\\';
}

// Replaces every `src=<q>url<q>` of the urls without the quote `q` in one pass over the text.
std::string rewrite_quoted(std::string_view text, char q, const std::unordered_map<std::string_view, std::string_view>& map) {
    const std::string head = std::string("src=") + q;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (true) {
        const std::size_t at = text.find(head, i);
        if (at == std::string_view::npos) break;
        const std::size_t value = at + head.size();
        const std::size_t close = text.find(q, value);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, value - i));
        auto hit = map.find(text.substr(value, close - value));
        if (hit == map.end()) {
            i = value;  // a match may still begin inside this value
            continue;
        }
        out.append(hit->second);
        out += q;
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

}  // namespace

std::vector<std::string> image_sources(std::string_view html) {
    const auto doc = html::Document::parse(html);
    std::vector<std::string> sources;
    std::unordered_set<std::string_view> seen;
    for (html::Node img : doc.select(image_selector())) {
        const auto src = img.attr("src");
        if (!src || src->starts_with("data:")) continue;
        if (seen.contains(*src)) continue;
        sources.emplace_back(*src);
        seen.insert(*src);  // views into the document, which outlives the set
    }
    return sources;
}

std::optional<std::string> inline_image_type(const net::Response& response) {
    const std::string* value = response.header("content-type");
    if (!value) return "image/png";
    for (unsigned char c : *value)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return "image/png";
    const std::string_view media = trim_ascii(std::string_view(*value).substr(0, value->find(';')));
    if (!istarts_with_ascii(media, "image/") || media.size() == 6) return std::nullopt;
    for (char c : *value)
        if (unsafe_in_type(c)) return std::nullopt;
    return *value;
}

std::string data_url(std::string_view type, std::string_view bytes) {
    std::string out = "data:";
    out.append(type);
    out.append(";base64,");
    out.append(base64_encode(bytes));
    return out;
}

std::string rewrite_sources(std::string_view html, const std::vector<std::pair<std::string, std::string>>& given) {
    // WordPress writes "&" in an address as "&amp;" (?ver=1&amp;w=300): that markup is the same
    // address and is rewritten too.
    std::vector<std::pair<std::string, std::string>> pairs = given;
    for (const auto& [url, data] : given)
        if (url.find('&') != std::string::npos) pairs.emplace_back(replace_all(url, "&", "&amp;"), data);
    std::string text(html);
    for (char q : {'"', '\''}) {
        std::unordered_map<std::string_view, std::string_view> map;
        for (const auto& [url, data] : pairs)
            if (url.find(q) == std::string::npos) map.emplace(url, data);
        if (!map.empty()) text = rewrite_quoted(text, q, map);
        for (const auto& [url, data] : pairs) {
            if (url.find(q) == std::string::npos) continue;
            const std::string head = std::string("src=") + q;
            text = replace_all(text, head + url + q, head + data + q);
        }
    }
    return text;
}

}  // namespace tessaloom::wp
