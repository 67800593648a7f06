/*
 * Parses a page's HTML and pulls out its title, meta texts and headings, either the title alone or
 * all of them as one record. `fetch_page_seo` puts an HTTP request in front: it hands the body to
 * `read_page_seo`, then fills in the status which that step left at 0. All paths share one set of
 * selectors, compiled on first use.
 */
#include "rank/page_seo.hpp"

#include "base/text.hpp"
#include "html/document.hpp"

namespace tessaloom::rank {
namespace {

struct PageSelectors {
    html::Selector title = html::Selector::compile_or_die("title");
    html::Selector description = html::Selector::compile_or_die("meta[name='description' i]");
    html::Selector keywords = html::Selector::compile_or_die("meta[name='keywords' i]");
    html::Selector h1 = html::Selector::compile_or_die("h1");
};

// A function-local static is initialised once even when several fetch tasks arrive together, so
// they can share it without a lock.
const PageSelectors& selectors() {
    static const PageSelectors s;
    return s;
}

std::string joined_text(const html::Document& doc, const html::Selector& selector) {
    std::string out;
    // Nothing is put between matches: two h1 elements "A" and "B" give "AB".
    for (html::Node n : doc.select(selector)) n.append_text_content(out);
    return std::string(trim_unicode(out));
}

// The content of the first match that has one; an earlier match without it is passed over.
std::string first_content(const html::Document& doc, const html::Selector& selector) {
    for (html::Node n : doc.select(selector))
        if (auto content = n.attr("content")) return std::string(*content);
    return {};
}

}  // namespace

std::string html_title(std::string_view html) {
    // The temporary document lives until the full expression ends, by which time `joined_text` has
    // built its own string.
    return joined_text(html::Document::parse(html), selectors().title);
}

PageSeoInfo read_page_seo(std::string_view html) {
    const auto doc = html::Document::parse(html);
    const PageSelectors& s = selectors();
    return {.title = joined_text(doc, s.title),
            .description = first_content(doc, s.description),
            .keywords = first_content(doc, s.keywords),
            .h1 = joined_text(doc, s.h1),
            .status_code = 0};
}

PageSeoInfo fetch_page_seo(const net::Client& client, const std::string& url) {
    auto response = client.get(url);
    if (!response) return {};
    auto status = static_cast<std::uint16_t>(response->status);
    auto text = response->text();
    if (!text) return {.status_code = status};
    PageSeoInfo info = read_page_seo(*text);
    info.status_code = status;
    return info;
}

}  // namespace tessaloom::rank
