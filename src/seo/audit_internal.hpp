#pragma once
// Shared frame of the audit's checks (internal to src/seo).
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "html/document.hpp"
#include "models/records.hpp"
#include "seo/audit.hpp"

namespace tessaloom::seo::audit {

/// The fixed texts of one check.
struct CheckTexts {
    std::string_view name_zh;
    std::string_view name_en;
    std::string_view fix_zh;
    std::string_view fix_en;
};

enum class Status { good, warning, error, info };

/// The matches of every selector the checks use, in document order.
struct Matches {
    std::vector<html::Node> h1, images, canonical, viewport, open_graph, robots, semantic, lazy_images, links,
        microdata, breadcrumb, root, jsonld_scripts, author, date;
};

/// Runs all of the audit's selectors over the page at once.
Matches gather_matches(const html::Document& document);

/// Everything one run knows: its arguments and the values that several checks share. Checks run
/// in order 1 to 25 and fill the shared values as they go.
struct Context {
    const html::Document& document;
    std::string_view title;
    std::string_view description;
    std::string_view url;
    std::string_view html;
    std::size_t internal_link_count;
    const ResponseHeaders& headers;
    std::string_view locale;
    const std::vector<std::string>& keywords;
    bool english;
    Matches found;

    std::string_view visible_text;  // the page's visible_body_text

    // Filled by check 6 (JSON-LD items) and 14 (the page-language decision).
    std::vector<StructuredDataItem> items;
    bool english_page = false;

    /// Chinese or English, as the run's language says.
    std::string_view pick(std::string_view zh, std::string_view en) const { return english ? en : zh; }

    /// A result with the usual status text of its status.
    SeoCheck result(const CheckTexts& check, Status status, std::string description) const;
    /// A result with its own status text pair (check 14's error band).
    SeoCheck result(const CheckTexts& check, Status status, std::string_view status_zh, std::string_view status_en,
                    std::string description) const;
};

/// `tpl` with each "{}" replaced, left to right, by the next value.
std::string fill(std::string_view tpl, std::initializer_list<std::string_view> values);
std::string fill(std::string_view tpl, std::initializer_list<std::size_t> values);

/// The number of Unicode characters of UTF-8 text.
std::size_t char_count(std::string_view s);

// The checks, grouped as they are built.
void page_checks(Context& c, std::vector<SeoCheck>& out);     // 1 to 12
void content_checks(Context& c, std::vector<SeoCheck>& out);  // 13 to 19
void signal_checks(Context& c, std::vector<SeoCheck>& out);   // 20 to 25

}  // namespace tessaloom::seo::audit
