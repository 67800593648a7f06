#pragma once
// Word statistics of pages: the word tokenizer, section texts (what a selector picks in a page,
// joined with spaces), word counts over page bodies, and where one keyword stands in a page.
//
// Words are split at white space, ",", ":", ";", "。" and "，" and lower-cased with the full
// Unicode case mapping; everything else ("." "!" hyphens, quotes) stays inside a word, and a run
// of CJK characters is one word (no segmentation, no stemming, no stop words).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace tessaloom::html {
class Document;
class Selector;
}  // namespace tessaloom::html

namespace tessaloom::seo {

/// `text` lower-cased with the full Unicode case mapping (no language-specific rules).
std::string lowercase_unicode(std::string_view text);

/// The words of a text in order, duplicates kept; pieces of one byte or none are dropped.
std::vector<std::string> tokenize_words(std::string_view text);

struct SectionText {
    std::string text;
    std::vector<std::string> words;
};

/// The texts of every element `selector` matches in `html`, joined with one space, and their
/// words. A selector that does not parse gives nothing.
SectionText section_text(std::string_view html, std::string_view selector);

/// The joined text alone, over a page already parsed.
std::string section_text(const html::Document& document, const html::Selector& selector);

/// Counts the body words of every page; keeps the words seen at least `min_count` times, most
/// frequent first, ties by word.
std::vector<KeywordDensity> analyze_keywords(std::span<const std::string> pages, std::uint64_t min_count);

/// The `max_keywords` most frequent body words of one page (ties by word), each flagged where it
/// also occurs: the head's words, the first-level headings, the description.
std::vector<KeywordDensity> extract_keywords(std::string_view html, std::uint64_t max_keywords);

/// In which of eight weighted sections of the page the keyword occurs, and the page's grade.
KeywordInPageResult analyze_keyword_in_page(std::string_view html, std::string_view keyword, std::string_view url);

}  // namespace tessaloom::seo
