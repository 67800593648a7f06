/*
 * Builds the full report on one page from its HTML text. The page is parsed into a document, from
 * which title, description, heading levels, text counts and references are read. The audit then
 * runs on that document together with the title, the description and the number of distinct
 * internal links gathered before it, so it has to come after them, and the score is worked out
 * from its checks. The smaller text helpers also work alone on a document parsed elsewhere.
 */
#include "seo/page_analysis.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "html/document.hpp"
#include "seo/audit.hpp"
#include "seo/structured_data.hpp"

namespace tessaloom::seo {
namespace {

struct TextCounts {
    std::uint64_t words = 0;
    std::uint64_t chars = 0;
};

// Words are maximal runs of non-white-space characters; characters are scalar values.
TextCounts count_text(std::string_view text) {
    // A word is counted where it begins, on the step from white space to anything else, so "ab  c"
    // has 2 words and 5 characters. Text written without spaces, such as a Chinese sentence, is a
    // single word.
    TextCounts counts;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        bool space;
        if (byte < 0x80) {
            // The range from tab to carriage return covers the five ASCII control characters that
            // are white space.
            space = byte == ' ' || (byte >= '\t' && byte <= '\r');
            ++i;
        } else {
            // Decoding also moves i past the whole character, so a multi-byte character counts
            // once.
            space = is_unicode_white_space(next_code_point(text, i));
        }
        ++counts.chars;
        if (!space && !in_word) ++counts.words;
        in_word = !space;
    }
    return counts;
}

// Links are external when written as absolute ("http…") or scheme-relative ("//…") addresses,
// compared as written: "HTTP://…" is not.
bool is_external_href(std::string_view href) { return href.starts_with("http") || href.starts_with("//"); }

}  // namespace

std::string page_title(const html::Document& document) {
    static const html::Selector kTitle = html::Selector::compile_or_die("title");
    std::string text;
    for (html::Node title : document.select(kTitle)) title.append_text_content(text);
    return std::string(trim_unicode(text));
}

std::string page_title(std::string_view html) { return page_title(html::Document::parse(html)); }

std::string first_content(const html::Document& document, const html::Selector& selector) {
    // Elements without the attribute are passed over, but an empty `content` counts as found and
    // ends the search.
    for (html::Node element : document.select(selector))
        if (auto content = element.attr("content")) return std::string(*content);
    return {};
}

std::string page_description(const html::Document& document) {
    static const html::Selector kDescription =
        html::Selector::compile_or_die("meta[name='description' i], meta[property='og:description']");
    return first_content(document, kDescription);
}

std::uint8_t audit_score(const std::vector<SeoCheck>& checks) {
    // Without this an audit that ran no checks would come out as a perfect 100.
    if (checks.empty()) return 0;
    // Signed, because the deductions may go below zero before the clamp: 12 errors give -20 and so
    // 0, while 3 errors and 4 warnings give 50.
    int score = 100;
    for (const SeoCheck& check : checks) {
        if (check.status == "error") score -= 10;
        else if (check.status == "warning") score -= 5;
    }
    return static_cast<std::uint8_t>(std::clamp(score, 0, 100));
}

PageAnalysisResult analyze_page(std::string_view html, std::string_view url, std::string_view locale) {
    static const html::Selector kHeadings = html::Selector::compile_or_die("h1, h2, h3, h4, h5, h6");
    // One walk for the four kinds of reference, each kept in document order.
    static const html::Selector kReferences = html::Selector::compile_or_die(
        "a[href], img[src], script[src], link[rel~=\"stylesheet\"][href]");

    const auto document = html::Document::parse(html);
    PageAnalysisResult r;
    r.url = std::string(url);
    r.title = page_title(document);
    r.meta_description = page_description(document);

    std::array<std::uint64_t, 6> levels{};
    // The selector lets only h1 to h6 through, so the second character of the name is a digit from
    // 1 to 6: "h3" counts at index 2. A wider selector would break this indexing.
    for (html::Node heading : document.select(kHeadings)) ++levels[heading.name()[1] - '1'];
    // Levels that do not occur are left out rather than listed with 0.
    for (std::uint8_t level = 1; level <= 6; ++level)
        if (levels[level - 1] > 0) r.heading_count.push_back({level, levels[level - 1]});

    // Taken from the document root, so text outside the body, such as the title, is counted too.
    const TextCounts counts = count_text(document.root().text_content());
    r.word_count = counts.words;
    r.char_count = counts.chars;

    // Holds each distinct address once, compared as written, while the link count includes
    // repeats: two links to "/a" add 2 there and 1 here. The views are valid only as long as the
    // document is.
    std::unordered_set<std::string_view> internal_links;  // views into the document
    for (html::Node element : document.select(kReferences)) {
        if (element.is("a")) {
            // The selector requires the attribute, so reading it without a check relies on that;
            // the same goes for the src and href reads below.
            const std::string_view href = *element.attr("href");
            ++r.link_count;
            if (is_external_href(href)) {
                r.external_links.push_back(
                    {std::string(href), 0, std::string(trim_unicode(element.text_content()))});
            } else {
                // Whatever is not external lands here, including "#top" and "mailto:" addresses.
                internal_links.insert(href);
            }
        } else if (element.is("img")) {
            // A missing alt and an empty one both become "".
            r.images.push_back({std::string(*element.attr("src")), 0, std::string(element.attr("alt").value_or(""))});
        } else if (element.is("script")) {
            r.js_files.push_back({std::string(*element.attr("src")), 0, std::nullopt});
        } else {
            // Only the style sheet links of the selector are left for this branch.
            r.css_files.push_back({std::string(*element.attr("href")), 0, std::nullopt});
        }
    }
    r.image_count = r.images.size();

    r.structured_data = extract_structured_data(html, locale);
    // The page arrives as text without a response, so the audit is given an empty set of headers
    // and no keywords.
    static const ResponseHeaders kNoHeaders;
    static const std::vector<std::string> kNoKeywords;
    r.seo_results = run_seo_audit(document, r.title, r.meta_description, url, html, internal_links.size(), kNoHeaders,
                                  locale, kNoKeywords);
    r.seo_score = audit_score(r.seo_results);
    r.html_source = std::string(html);
    return r;
}

}  // namespace tessaloom::seo
