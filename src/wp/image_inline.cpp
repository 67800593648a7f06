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

// A data URL's head up to and with ";base64,": what names the bytes without carrying them.
std::string_view reference_of(std::string_view data) {
    const std::size_t at = data.find(";base64,");
    return at == std::string_view::npos ? data : data.substr(0, at + 8);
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
    // address and is rewritten too, and counts as the same image.
    std::vector<std::pair<std::string, std::size_t>> forms;
    for (std::size_t i = 0; i < given.size(); ++i) {
        forms.emplace_back(given[i].first, i);
        if (given[i].first.find('&') != std::string::npos) forms.emplace_back(replace_all(given[i].first, "&", "&amp;"), i);
    }
    // Per quote, the addresses that can stand between two of them.
    std::unordered_map<std::string_view, std::size_t> by_quote[2];
    for (const auto& [url, i] : forms)
        for (int k = 0; k < 2; ++k)
            if (url.find(k == 0 ? '"' : '\'') == std::string::npos) by_quote[k].emplace(url, i);
    std::vector<bool> sent(given.size(), false);

    // One pass in text order, so that the first occurrence, whatever its quotes, carries the bytes.
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = html.find("src=", from);
        if (at == std::string_view::npos || at + 4 >= html.size()) break;
        const char q = html[at + 4];
        from = at + 4;
        if (q != '"' && q != '\'') continue;
        const std::size_t value = at + 5;
        const std::size_t close = html.find(q, value);
        if (close == std::string_view::npos) break;
        const auto& map = by_quote[q == '"' ? 0 : 1];
        auto hit = map.find(html.substr(value, close - value));
        if (hit == map.end()) continue;  // a match may still begin inside this value
        const std::string& data = given[hit->second].second;
        out.append(html.substr(i, value - i));
        out.append(sent[hit->second] ? reference_of(data) : std::string_view(data));
        out += q;
        sent[hit->second] = true;
        i = from = close + 1;
    }
    out.append(html.substr(i));
    return out;
}

}  // namespace tessaloom::wp
