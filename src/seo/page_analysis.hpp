#pragma once
// Analysis of one page the user supplies as HTML text: title and description, text and heading
// counts, links, images, scripts and style sheets as written, the 25-check audit with a summary
// score, and the JSON-LD items. No request, no state; the page is parsed once.
#include <string>
#include <string_view>

#include "models/records.hpp"

namespace tessaloom::html {
class Document;
class Selector;
}  // namespace tessaloom::html

namespace tessaloom::seo {

/// The texts of every `title` element joined, then trimmed of white space as a whole.
std::string page_title(std::string_view html);
std::string page_title(const html::Document& document);

/// The `content` of the first element `selector` matches that has one, exactly as written; ""
/// when none has.
std::string first_content(const html::Document& document, const html::Selector& selector);

/// The description: first_content of meta[name='description' i], meta[property='og:description'].
std::string page_description(const html::Document& document);

/// 100 less 10 per "error" and 5 per "warning", within 0..100; no checks give 0.
std::uint8_t audit_score(const std::vector<SeoCheck>& checks);

PageAnalysisResult analyze_page(std::string_view html, std::string_view url, std::string_view locale);

}  // namespace tessaloom::seo
