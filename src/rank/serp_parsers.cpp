/*
 * Extracts address, title and snippet of each result from the HTML of a Bing or Google results
 * page. Each parser selects headings and snippets once for the whole document, then picks for a
 * result the first match inside it by walking up parents. Addresses are filtered and checked
 * against a set, so one appears at most once, and a result with neither title nor snippet is
 * dropped. Google pages get a second pass over container elements when the first yields nothing.
 * An empty list is the answer when nothing usable is found.
 */
#include "rank/serp_parsers.hpp"

#include <optional>
#include <unordered_set>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/url.hpp"
#include "net/url_encode.hpp"

namespace tessaloom::rank {
namespace {

// Result links to the engines themselves are navigation, not results.
constexpr std::string_view kBingDomain = "bing.com";
constexpr std::string_view kMicrosoftDomain = "microsoft.com";
constexpr std::string_view kGoogleDomain = "google.com";
// Shorter than `kGoogleDomain`, so that redirect links on country domains such as google.de are
// recognised too.
constexpr std::string_view kGoogleStem = "google.";

struct BingSelectors {
    html::Selector item = html::Selector::compile_or_die("li.b_algo, #b_results > li, ol#b_results > li");
    html::Selector link = html::Selector::compile_or_die("h2 a[href]");
    html::Selector heading = html::Selector::compile_or_die("h2");
    html::Selector snippet =
        html::Selector::compile_or_die("p, div.b_caption p, div.b_lineclamp2, div.b_lineclamp3, .b_paractl");
};

struct GoogleSelectors {
    // The first pass starts from this link alone; `any_link` and `containers` serve only when that
    // pass yields nothing.
    html::Selector result_link = html::Selector::compile_or_die("a[jsname='UWckNb']");
    html::Selector cite = html::Selector::compile_or_die("cite");
    html::Selector heading = html::Selector::compile_or_die("h3");
    html::Selector snippet = html::Selector::compile_or_die(
        "div.VwiC3b, div[data-sncf], span.aCOpRe, div.B6fmyf, div.GyAeWb, div.GI74Id, div.Lsred");
    html::Selector any_link = html::Selector::compile_or_die("a[href]");
    std::vector<html::Selector> containers = {
        html::Selector::compile_or_die("div.g"),
        html::Selector::compile_or_die("div.MjjYud"),
        html::Selector::compile_or_die("div.tF2Cxc"),
        html::Selector::compile_or_die("div.kb0PBd"),
        html::Selector::compile_or_die("div[data-sokoban-container]"),
    };
};

const BingSelectors& bing_selectors() {
    static const BingSelectors s;
    return s;
}

const GoogleSelectors& google_selectors() {
    static const GoogleSelectors s;
    return s;
}

// A node is not inside itself, since the walk starts at its parent.
bool is_inside(html::Node node, html::Node ancestor) {
    for (html::Node n = node.parent(); n; n = n.parent())
        if (n == ancestor) return true;
    return false;
}

// The first of `matches` (document order) inside `scope`, as a scoped query answers it.
html::Node first_inside(const std::vector<html::Node>& matches, html::Node scope) {
    for (html::Node m : matches)
        if (is_inside(m, scope)) return m;
    return {};
}

std::string text_of_first_inside(const std::vector<html::Node>& matches, html::Node scope) {
    html::Node n = first_inside(matches, scope);
    return n ? element_text(n) : std::string();
}

// A case-sensitive prefix test that turns away relative paths such as "/search" and schemes such
// as "javascript:".
bool looks_absolute(std::string_view url) { return url.size() >= 4 && url.starts_with("http"); }

std::string strip_trailing(std::string s, char c) {
    while (!s.empty() && s.back() == c) s.pop_back();
    return s;
}

// A parsed absolute URL without its fragment and trailing slashes; nothing when it is not one.
std::optional<std::string> serialized_without_fragment(std::string_view text) {
    auto url = net::Url::parse(text);
    if (!url) return std::nullopt;
    // Dropping the fragment and closing slashes makes variants equal for the duplicate check: a
    // path "/docs/#top" ends as "/docs".
    return strip_trailing(std::string(url->href_without_fragment()), '/');
}

// The address a result's cite line shows ("https://example.com › docs › page"), when it names one.
std::optional<std::string> cite_address(html::Node cite) {
    std::string text(trim_unicode(cite.text_content()));
    std::size_t http = text.find("http");
    if (http == std::string::npos) return std::nullopt;
    text.erase(0, http);
    text = replace_all(replace_all(text, "\u203A", "/"), "\u00BB", "/");
    std::string compact;
    compact.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        // `next_code_point` moves `i` past one character, so `start` to `i` spans all its bytes
        // and multi-byte letters are copied whole. Leaving out the blanks turns "host / docs /
        // page" into "host/docs/page".
        char32_t c = next_code_point(text, i);
        if (!is_unicode_white_space(c)) compact.append(text, start, i - start);
    }
    // Closing slashes go first, then dots, so a shortened "/docs/pag..." ends as "/docs/pag".
    compact = strip_trailing(strip_trailing(std::move(compact), '/'), '.');
    if (compact.empty() || !looks_absolute(compact)) return std::nullopt;
    return compact;
}

}  // namespace

// Joins the text nodes below the element in document order, passing over the content of template
// elements and nodes that are neither text nor element. The text "foo" followed by a b element
// holding "bar" gives "foo bar"; an element without children gives an empty string.
std::string element_text(html::Node element) {
    std::string out;
    bool first = true;
    html::Node n = element.first_child();
    // An explicit walk rather than recursion: hostile pages nest elements very deeply.
    while (n) {
        bool descend = false;
        if (n.is_text()) {
            if (!first) out += ' ';
            out.append(n.text());
            first = false;
        } else if (n.is_element()) {
            descend = !n.is("template") && n.first_child();
        }
        if (descend) {
            n = n.first_child();
            continue;
        }
        while (n != element && !n.next_sibling()) n = n.parent();
        // The climb ends at `element` when its subtree is used up. This test must precede
        // `next_sibling`, which would otherwise lead on to nodes outside the element.
        if (n == element) break;
        n = n.next_sibling();
    }
    // Pages indent their markup and set words in separate nodes: one blank between words.
    return collapse_white_space(out);
}

std::vector<SerpResult> parse_bing_serp(std::string_view html) {
    const BingSelectors& s = bing_selectors();
    const auto doc = html::Document::parse(html);
    const auto links = doc.select(s.link);
    const auto headings = doc.select(s.heading);
    const auto snippets = doc.select(s.snippet);

    std::vector<SerpResult> out;
    std::unordered_set<std::string> seen;
    for (html::Node item : doc.select(s.item)) {
        html::Node link = first_inside(links, item);
        if (!link) continue;
        // The selector demands `href`, so the dereference has a value.
        std::string href(*link.attr("href"));
        // The insert comes last so that short-circuiting keeps rejected addresses out of `seen`;
        // it copies `href`, which is moved away below.
        if (!looks_absolute(href) || href.find(kBingDomain) != std::string::npos ||
            href.find(kMicrosoftDomain) != std::string::npos || !seen.insert(href).second)
            continue;
        SerpResult r{.url = std::move(href),
                     .title = text_of_first_inside(headings, item),
                     .snippet = text_of_first_inside(snippets, item)};
        if (r.title.empty() && r.snippet.empty()) continue;
        out.push_back(std::move(r));
    }
    return out;
}

// Unwraps a Google redirect link to its target and brings the address into a form that can be
// compared. Text that does not parse as an absolute URL is still returned, so callers must filter
// the answer.
std::string normalize_google_result_url(std::string_view href) {
    bool redirect = (href.size() >= 5 && href.starts_with("/url?")) ||
                    (href.find(kGoogleStem) != std::string_view::npos && href.find("/url?") != std::string_view::npos);
    if (redirect) {
        if (std::size_t q = href.find("q="); q != std::string_view::npos) {
            std::string_view value = href.substr(q + 2);
            // Cut before decoding: "q=A%26B&sa=U" keeps "A%26B", which decodes to "A&B"; decoding
            // first would end the target at its own "&".
            value = value.substr(0, value.find('&'));
            std::string decoded = net::url_detail::percent_decode(value);
            if (is_valid_utf8(decoded)) {
                std::string_view target = trim_unicode(decoded);
                if (auto url = serialized_without_fragment(target)) return *url;
                return strip_trailing(std::string(target), '/');
            }
        }
    }
    if (auto url = serialized_without_fragment(href)) return *url;
    return std::string(href);
}

std::vector<SerpResult> parse_google_serp(std::string_view html) {
    const GoogleSelectors& s = google_selectors();
    const auto doc = html::Document::parse(html);
    const auto headings = doc.select(s.heading);
    const auto snippets = doc.select(s.snippet);
    auto usable = [](const std::string& url) {
        return looks_absolute(url) && url.find(kGoogleDomain) == std::string::npos;
    };

    std::vector<SerpResult> out;
    std::unordered_set<std::string> seen;
    const auto cites = doc.select(s.cite);
    for (html::Node anchor : doc.select(s.result_link)) {
        auto href = anchor.attr("href");
        if (!href) continue;
        std::string url = normalize_google_result_url(*href);
        // A link that is not absolute or still points at Google falls back to the address in the
        // cite line inside the same anchor.
        if (!usable(url)) {
            html::Node cite = first_inside(cites, anchor);
            if (!cite) continue;
            auto shown = cite_address(cite);
            if (!shown) continue;
            url = std::move(*shown);
        }
        if (!seen.insert(url).second) continue;
        SerpResult r{.url = std::move(url), .title = text_of_first_inside(headings, anchor), .snippet = {}};
        // The snippet sits beside the link, in one of its nearest ancestors.
        html::Node scope = anchor.parent();
        // Climbs at most six levels, nearest first, so a close snippet wins over one further out.
        // If the link's parent holds none but its grandparent does, the loop ends at level 1.
        for (int level = 0; level < 6 && scope && scope.is_element(); ++level, scope = scope.parent()) {
            if (html::Node m = first_inside(snippets, scope)) {
                r.snippet = element_text(m);
                break;
            }
        }
        if (r.title.empty() && r.snippet.empty()) continue;
        out.push_back(std::move(r));
    }
    if (!out.empty()) return out;

    // Older layouts: one result per container, its first usable link.
    const auto anchors = doc.select(s.any_link);
    // `seen` carries over from the first pass, so an address met there is not taken again. The
    // container selectors are tried in their listed order.
    for (const html::Selector& container_selector : s.containers) {
        for (html::Node container : doc.select(container_selector)) {
            std::string url;
            for (html::Node a : anchors) {
                if (!is_inside(a, container)) continue;
                std::string candidate = normalize_google_result_url(*a.attr("href"));
                if (usable(candidate) && !seen.contains(candidate)) {
                    url = std::move(candidate);
                    break;
                }
            }
            if (url.empty()) continue;
            // Recorded only once chosen, and before the next statement moves `url` away.
            seen.insert(url);
            SerpResult r{.url = std::move(url),
                         .title = text_of_first_inside(headings, container),
                         .snippet = text_of_first_inside(snippets, container)};
            if (r.title.empty() && r.snippet.empty()) continue;
            out.push_back(std::move(r));
        }
    }
    return out;
}

std::vector<SerpResult> parse_serp(std::string_view engine, std::string_view html) {
    // Expects a name as `engine_name` gives it; a value other than "bing" is parsed as Google.
    return engine == "bing" ? parse_bing_serp(html) : parse_google_serp(html);
}

}  // namespace tessaloom::rank
