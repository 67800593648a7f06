#pragma once
// Shared frame of the audit's checks (internal to src/seo).
//
// A check answers a finding: which of its verdicts holds and the values that verdict's texts name.
// Each check's verdicts, with their texts in both languages, sit in a table beside it; the texts
// are made from a finding only when someone reads it, in the reader's language.
#include <cstdint>
#include <initializer_list>
#include <span>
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

/// How a verdict's description takes the finding's values.
enum class Values {
    in_order,        // each "{}" by the next value
    reversed_in_zh,  // the Chinese text names the two values in the other order
    counted_list,    // the values are one list: the text names how many, then all of them joined
};

/// One possible outcome of a check. The status words are the status's usual ones unless the
/// verdict has its own.
struct Verdict {
    Status status;
    std::string_view zh;
    std::string_view en;
    std::string_view status_zh = {};
    std::string_view status_en = {};
    Values values = Values::in_order;
};

/// The verdicts of a check that only asks whether the page has something: its table lists the
/// verdict for "present" first.
namespace presence {
enum : std::uint8_t { present, absent };
}  // namespace presence

struct CheckSpec {
    CheckTexts texts;
    std::span<const Verdict> verdicts;
};

/// The tables of the three groups, in check order.
extern const CheckSpec kPageChecks[12];     // 1 to 12
extern const CheckSpec kContentChecks[7];   // 13 to 19
extern const CheckSpec kSignalChecks[6];    // 20 to 25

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
    const std::vector<std::string>& keywords;
    Matches found;

    std::string_view visible_text;  // the page's visible_body_text

    // Filled by check 6 (JSON-LD items) and 14 (the page-language decision).
    std::vector<StructuredDataItem> items;
    bool english_page = false;
};

/// A finding of check `check` with verdict `verdict` naming `values`.
AuditFinding finding(std::uint8_t check, std::uint8_t verdict, std::vector<std::string> values = {});
/// The same with counts for values.
AuditFinding finding(std::uint8_t check, std::uint8_t verdict, std::initializer_list<std::size_t> counts);

/// `tpl` with each "{}" replaced, left to right, by the next value.
std::string fill(std::string_view tpl, std::span<const std::string_view> values);

/// The number of Unicode characters of UTF-8 text.
std::size_t char_count(std::string_view s);

// The checks, grouped as they are built.
void page_checks(Context& c, std::vector<AuditFinding>& out);     // 1 to 12
void content_checks(Context& c, std::vector<AuditFinding>& out);  // 13 to 19
void signal_checks(Context& c, std::vector<AuditFinding>& out);   // 20 to 25

}  // namespace tessaloom::seo::audit
