#pragma once
// Records that the crawl, the audit, the analyses and rank research exchange. They travel only as
// JSON (command answers, event payloads, JSON text stored in crawl_pages), keys in field order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace tessaloom {

struct SeoCheck {
    std::string name;
    std::string status;  // "good", "warning", "error" or "info"
    std::string status_text;
    std::uint8_t score = 0;
    std::string description;
    std::string fix_hint;
    std::vector<std::string> examples;
};

/// One audit check's outcome in no language, as a crawl keeps and stores it: the check (1 to 25),
/// which of its verdicts holds, the values its description names (written as the description
/// writes them) and its examples. The texts are made from it in the reader's language.
struct AuditFinding {
    std::uint8_t check = 0;
    std::uint8_t verdict = 0;
    std::vector<std::string> values;
    std::vector<std::string> examples;
    bool operator==(const AuditFinding&) const = default;
};

struct CrawlResult {
    std::string url;
    std::uint16_t status_code = 0;
    std::string title;
    std::string keywords;
    std::string meta_description;
    std::vector<std::string> external_links;
    std::vector<std::string> internal_links;
    std::vector<std::string> js_files;
    std::vector<std::string> css_files;
    std::string parent_url;
    std::vector<AuditFinding> seo_audit;
    std::string h1;
    std::string h2;
    std::string h3;
    std::string content_type;
    std::int64_t page_size = 0;
    std::int64_t word_count = 0;
    std::string error;  // why the page could not be fetched or read, in the crawl's language; "" otherwise
};

struct CrawlProgress {
    std::uint64_t crawled = 0;
    std::uint64_t queue = 0;
    std::string current;
};

struct KeywordSuggestion {
    std::string keyword;
    std::string source;
};

struct KeywordDensity {
    std::string keyword;
    std::uint64_t frequency = 0;
    double density = 0;
    bool in_title = false;
    bool in_h1 = false;
    bool in_meta = false;
    double tf_idf = 0;
};

struct StructuredDataItem {
    std::string format = "JSON-LD";
    std::string types;
    std::string raw;
    bool valid = false;
    std::vector<std::string> issues;
};

struct HeadingCount {
    std::uint8_t level = 0;
    std::uint64_t count = 0;
};

struct PageLink {
    std::string url;
    std::uint16_t status_code = 0;
    std::string text;
};

struct ResourceRecord {
    std::string url;
    std::uint16_t status_code = 0;
    std::optional<std::string> size;
};

struct KeywordSectionMatch {
    std::string region;
    bool contained = false;
    std::uint8_t weight = 0;
};

/// The answer of analyze_keyword_in_page; its JSON keys are camelCase.
struct KeywordInPageResult {
    std::string keyword;
    std::string url;
    std::string title;
    std::string meta_keywords;
    std::string description;
    std::string h1;
    std::string h2;
    std::string h3;
    std::string body;
    std::string tags;
    std::uint8_t score = 0;
    std::string level;
    std::vector<KeywordSectionMatch> matches;
    std::uint8_t hit_count = 0;
    std::uint16_t weighted_score = 0;
    std::uint8_t match_rate = 0;
    std::string health;
    std::string suggestion;
};

/// The answer of analyze_page.
struct PageAnalysisResult {
    std::string url;
    std::string title;
    std::string meta_description;
    std::uint64_t word_count = 0;
    std::uint64_t char_count = 0;
    std::vector<HeadingCount> heading_count;
    std::uint64_t image_count = 0;
    std::uint64_t link_count = 0;
    std::string html_source;
    std::vector<PageLink> external_links;
    std::vector<ResourceRecord> images;
    std::vector<ResourceRecord> js_files;
    std::vector<ResourceRecord> css_files;
    std::uint16_t status_code = 0;
    std::vector<SeoCheck> seo_results;
    std::uint8_t seo_score = 0;
    std::vector<StructuredDataItem> structured_data;
};

struct RankResult {
    std::string keyword;
    std::string engine;
    std::uint64_t rank = 0;
    std::string url;
    std::string title;
    std::string description;
    std::string keywords;
    std::string h1;
    std::uint16_t status_code = 0;
};

struct DuplicatePage {
    std::int64_t id = 0;
    std::string url;
    std::string title;
    std::int64_t word_count = 0;
};

struct DuplicateGroup {
    double similarity = 0;
    std::vector<DuplicatePage> pages;
    std::string suggested_canonical;
};

/// The answer of detect_duplicates.
struct DuplicateReport {
    std::int64_t total_pages = 0;
    std::int64_t hashed_pages = 0;
    std::vector<DuplicateGroup> groups;
};

void to_json(json& j, const SeoCheck& r);
void to_json(json& j, const CrawlResult& r);
/// The record as `to_json` writes it, with or without its audit (the live page event leaves the
/// audit out: the window reads it from storage for the page it shows).
json crawl_result_json(const CrawlResult& r, bool with_audit);
void to_json(json& j, const CrawlProgress& r);
void to_json(json& j, const KeywordSuggestion& r);
void to_json(json& j, const KeywordDensity& r);
void to_json(json& j, const StructuredDataItem& r);
void to_json(json& j, const HeadingCount& r);
void to_json(json& j, const PageLink& r);
void to_json(json& j, const ResourceRecord& r);
void to_json(json& j, const KeywordSectionMatch& r);
void to_json(json& j, const KeywordInPageResult& r);
void to_json(json& j, const PageAnalysisResult& r);
void to_json(json& j, const RankResult& r);
void to_json(json& j, const DuplicatePage& r);
void to_json(json& j, const DuplicateGroup& r);
void to_json(json& j, const DuplicateReport& r);

// The same JSON text as dump_json(json(x)), written straight into `out` without building the
// tree first: the crawl writes these for every page it stores or reports.
void append_json(std::string& out, const std::vector<std::string>& texts);
void append_json(std::string& out, const SeoCheck& check);
void append_json(std::string& out, const std::vector<SeoCheck>& checks);
void append_json(std::string& out, const CrawlResult& record);

/// Findings in their stored form, a page row's seo_audit: one array per finding, [check, verdict]
/// followed, when it has any, by its values (counts as numbers, other values as strings) and
/// then its examples, e.g. [[1,3],[2,1,[42]],[4,2,[1,3],["a.png"]]].
void append_json(std::string& out, const std::vector<AuditFinding>& findings);
void to_json(json& j, const AuditFinding& finding);
/// The findings of a stored audit; nullopt when the text is not findings at all (an audit stored
/// as texts by an older version). Findings that cannot be read (a damaged record) give none.
std::optional<std::vector<AuditFinding>> read_audit_findings(std::string_view stored);

}  // namespace tessaloom
