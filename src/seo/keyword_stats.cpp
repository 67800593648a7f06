/*
 * Splits page text into lower-cased words, ranks them by count, and scores how well one keyword is
 * placed in a page. Both ranking functions run the same path: parse, take the body text, tokenize,
 * count into a map, total it, then sort and cut. The placement check works differently, searching
 * for the keyword as a substring of whole section texts. Both sides of every comparison go through
 * the same lower-casing, so matching ignores case. The only state kept between calls is the
 * compiled selectors.
 */
#include "seo/keyword_stats.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "html/document.hpp"
#include "seo/page_analysis.hpp"

namespace tessaloom::seo {
namespace {

// 0x3002 is the ideographic full stop and 0xFF0C the fullwidth comma. The ASCII full stop is
// absent, so "v1.2" stays one word.
bool is_word_separator(char32_t c) {
    return c == U',' || c == U':' || c == U';' || c == 0x3002 || c == 0xFF0C || is_unicode_white_space(c);
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using Counts = std::unordered_map<std::string, std::uint64_t>;

// Uses up the list: a word may be moved into the map as its key, so callers pass a temporary.
void count_words(std::vector<std::string>&& words, Counts& counts) {
    for (std::string& w : words) ++counts[std::move(w)];
}

// Frequency order with ties by word, so that equal counts always come out the same way.
std::vector<std::pair<std::string, std::uint64_t>> ranked(Counts&& counts, std::uint64_t min_count,
                                                          std::size_t limit) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    out.reserve(counts.size());
    for (auto& [word, n] : counts)
        if (n >= min_count) out.emplace_back(word, n);
    const auto before = [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; };
    // With a limit below the number of words, only the leading places are put in order and the
    // rest is cut off unsorted. A limit of 0 gives an empty list.
    if (limit < out.size()) {
        std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(limit), out.end(), before);
        out.resize(limit);
    } else {
        std::sort(out.begin(), out.end(), before);
    }
    return out;
}

// At least 1, so that a text without words does not make the shares divide by zero. Words later
// dropped by a minimum count or a limit are still part of the total.
double total_of(const Counts& counts) {
    std::uint64_t total = 0;
    for (const auto& [word, n] : counts) total += n;
    return std::max(1.0, static_cast<double>(total));
}

// The bands are tested from the top down, so the first one reached decides: 90 gives A, 89 gives
// B, 50 gives C and 49 gives D.
std::string_view grade_level(unsigned weighted, unsigned score) {
    if (weighted >= 90) return "A";
    return score >= 70 ? "B" : score >= 50 ? "C" : "D";
}

// The top band starts lower than that of the letter grade: a page with 75 points is a B there but
// already gets the best health here.
std::string_view grade_health(unsigned weighted, unsigned score) {
    if (weighted >= 75) return "优";
    return score >= 50 ? "中" : "差";
}

// Compiled on the first call and shared by later ones.
const html::Selector& body_selector() {
    static const html::Selector s = html::Selector::compile_or_die("body");
    return s;
}

const html::Selector& head_selector() {
    static const html::Selector s = html::Selector::compile_or_die("head");
    return s;
}

}  // namespace

std::string lowercase_unicode(std::string_view text) {
    // Pure ASCII text needs no conversion to UTF-16 and back, which the ICU path below goes
    // through.
    if (is_ascii(text)) return ascii_lower(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the machine's language: under Turkish rules
    // "I" would become a dotless i and no longer match "i".
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string> tokenize_words(std::string_view text) {
    std::vector<std::string> words;
    const auto take = [&](std::size_t begin, std::size_t end) {
        // The length is in bytes, not characters: "a" is dropped, while "é" takes two bytes in
        // UTF-8 and stays.
        if (end - begin < 2) return;  // one byte or nothing
        std::string word = lowercase_unicode(text.substr(begin, end - begin));
        // Checked again because lower-casing can shorten a word: the Kelvin sign takes three bytes
        // but becomes the one-byte "k".
        if (word.size() > 1) words.push_back(std::move(word));
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Keeps where the character begins, since decoding moves i past it. The word ends at `at`
        // and the next starts at i: in "a, bc" the comma closes 0..1, the space closes the empty
        // piece 2..2, and "bc" starts at 3.
        const std::size_t at = i;
        const auto byte = static_cast<unsigned char>(text[i]);
        const char32_t c = byte < 0x80 ? (++i, char32_t(byte)) : next_code_point(text, i);
        if (is_word_separator(c)) {
            take(start, at);
            start = i;
        }
    }
    // The last word has no separator after it to close it.
    take(start, text.size());
    return words;
}

std::string section_text(const html::Document& document, const html::Selector& selector) {
    std::string text;
    // A flag rather than a test for empty text: an empty first element still gets its space, so ""
    // and "ab" give " ab".
    bool first = true;
    for (html::Node element : document.select(selector)) {
        if (!first) text += ' ';
        first = false;
        element.append_text_content(text);
    }
    return text;
}

SectionText section_text(std::string_view html, std::string_view selector) {
    auto compiled = html::Selector::compile(selector);
    // Checked before parsing, so a bad selector does not cost a parse of the page.
    if (!compiled) return {};
    const auto document = html::Document::parse(html);
    SectionText out;
    out.text = section_text(document, *compiled);
    out.words = tokenize_words(out.text);
    return out;
}

std::vector<KeywordDensity> analyze_keywords(std::span<const std::string> pages, std::uint64_t min_count) {
    // One map for all pages: the minimum count and the shares refer to the whole set, not to
    // single pages.
    Counts counts;
    for (const std::string& page : pages) {
        const auto document = html::Document::parse(page);
        count_words(tokenize_words(section_text(document, body_selector())), counts);
    }
    const double total = total_of(counts);
    std::vector<KeywordDensity> out;
    // SIZE_MAX means no limit, so only the minimum count removes words.
    for (auto& [word, n] : ranked(std::move(counts), min_count, SIZE_MAX)) {
        const double share = static_cast<double>(n) / total;
        out.push_back({std::move(word), n, share * 100.0, false, false, false, share});
    }
    return out;
}

std::vector<KeywordDensity> extract_keywords(std::string_view html, std::uint64_t max_keywords) {
    static const html::Selector kH1 = html::Selector::compile_or_die("h1");
    const auto document = html::Document::parse(html);
    Counts counts;
    count_words(tokenize_words(section_text(document, body_selector())), counts);
    const double total = total_of(counts);
    // The request is 64 bits wide; capping it first keeps the cast from wrapping where size_t is
    // narrower.
    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_keywords, SIZE_MAX));
    auto top = ranked(std::move(counts), 0, limit);
    if (top.empty()) return {};

    // The words of the whole head element, kept as a set, so the lookup below needs an equal word.
    // The heading and description tests are substring searches instead: "art" is found in "start".
    std::unordered_set<std::string> head_words;
    for (std::string& w : tokenize_words(section_text(document, head_selector()))) head_words.insert(std::move(w));
    std::string h1;
    for (html::Node element : document.select(kH1)) element.append_text_content(h1);
    h1 = lowercase_unicode(h1);
    const std::string description = lowercase_unicode(page_description(document));

    std::vector<KeywordDensity> out;
    out.reserve(top.size());
    for (auto& [word, n] : top) {
        KeywordDensity k;
        k.in_title = head_words.contains(word);
        k.in_h1 = h1.find(word) != std::string::npos;
        k.in_meta = description.find(word) != std::string::npos;
        const double share = static_cast<double>(n) / total;
        k.frequency = n;
        k.density = share * 100.0;
        // Being in the head triples the figure: 5 of 200 words is a share of 0.025, a density of
        // 2.5 and a value of 0.075 here. The list is not sorted again, so it stays in order of
        // count.
        k.tf_idf = k.in_title ? share * 3.0 : share;
        // Moved last, as the three lookups above still read the word.
        k.keyword = std::move(word);
        out.push_back(std::move(k));
    }
    return out;
}

KeywordInPageResult analyze_keyword_in_page(std::string_view html, std::string_view keyword, std::string_view url) {
    static const html::Selector kMetaKeywords = html::Selector::compile_or_die("meta[name='keywords' i]");
    // The positions matter: the section texts below are picked by index from 0 to 4.
    static const std::array<html::Selector, 5> kSections = {
        html::Selector::compile_or_die("h1"), html::Selector::compile_or_die("h2"),
        html::Selector::compile_or_die("h3"), html::Selector::compile_or_die("body"),
        html::Selector::compile_or_die("article, section, nav, aside, footer")};

    const auto document = html::Document::parse(html);
    KeywordInPageResult r;
    r.keyword = std::string(keyword);
    r.url = std::string(url);
    r.title = page_title(document);
    r.meta_keywords = first_content(document, kMetaKeywords);
    r.description = page_description(document);
    r.h1 = section_text(document, kSections[0]);
    r.h2 = section_text(document, kSections[1]);
    r.h3 = section_text(document, kSections[2]);
    r.body = section_text(document, kSections[3]);
    r.tags = section_text(document, kSections[4]);

    const std::string needle = lowercase_unicode(keyword);
    // The weights add up to 100. The entries point at the strings in r, which must be filled
    // before this table is read.
    const struct {
        const char* label;
        std::uint8_t weight;
        const std::string* text;
    } sections[] = {
        {"标题 (Title)", 20, &r.title},  {"Meta Keywords", 15, &r.meta_keywords},
        {"描述 (Description)", 15, &r.description}, {"H1 主标题", 15, &r.h1},
        {"H2 子标题", 10, &r.h2},        {"H3 子标题", 10, &r.h3},
        {"正文 (Body)", 10, &r.body},    {"Tags / 语义标签", 5, &r.tags},
    };
    for (const auto& s : sections) {
        // An empty keyword would be found at position 0 of any text, so it is ruled out first. A
        // phrase has to appear with the same spacing as it was given.
        const bool contained = !needle.empty() && lowercase_unicode(*s.text).find(needle) != std::string::npos;
        // Recorded for misses too, so the result has an entry for each section.
        r.matches.push_back({s.label, contained, s.weight});
        if (contained) {
            r.weighted_score = static_cast<std::uint16_t>(r.weighted_score + s.weight);
            ++r.hit_count;
        }
    }
    r.score = static_cast<std::uint8_t>(std::min<std::uint16_t>(r.weighted_score, 100));
    r.level = std::string(grade_level(r.weighted_score, r.score));
    r.health = std::string(grade_health(r.weighted_score, r.score));
    // Counts sections without their weights, rounded down: hits in title and body alone give 30
    // points, level D and a rate of 200 / 8 = 25, while three hits give 37.
    r.match_rate = static_cast<std::uint8_t>(r.hit_count * 100 / 8);
    return r;
}

}  // namespace tessaloom::seo
