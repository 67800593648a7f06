/*
 * Turns the crawl, audit, analysis and rank records into JSON, and reads stored audit findings
 * back. There are two routes: the to_json overloads build a JSON tree, while the append_json
 * overloads add text to the end of a caller's string. The crawl record takes its keys from
 * kCrawlResultFields on both routes, so a field added to that table reaches both, whereas the
 * SeoCheck keys are spelled out twice and must be changed together. A finding's array layout is
 * written only by append_json; its to_json parses that text, and read_audit_findings accepts the
 * same layout.
 */
#include "models/records.hpp"

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "base/json_write.hpp"
#include "models/page_fields.hpp"

namespace tessaloom {
namespace {

// A key with its quotation marks and colon, after a comma unless it is the object's first.
void append_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    out += '"';
    // The key is written without escaping, so it must hold no quotation mark, backslash or control
    // character. The callers here pass literals and field names from the table.
    out += key;
    out += "\":";
}

// A value that is a count (digits, no leading zero) travels as a JSON number.
bool is_count(std::string_view v) {
    // The limits let a value survive the round trip through a number: "42" and "0" become numbers
    // and read back as the same text, while "007" would lose its zeros and stays a string. Fifteen
    // digits also stay below 2^53, so a reader that keeps numbers as doubles holds them exactly.
    if (v.empty() || v.size() > 15 || (v[0] == '0' && v.size() > 1)) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

// Adds the elements of a JSON array to `out`, turning unsigned numbers back into digits when
// `counts_allowed`. A false return can leave `out` partly filled, so the caller has to discard it.
bool read_texts(const json& list, std::vector<std::string>& out, bool counts_allowed) {
    if (!list.is_array()) return false;
    out.reserve(list.size());
    for (const json& v : list) {
        if (v.is_string()) out.push_back(v.get<std::string>());
        else if (counts_allowed && v.is_number_unsigned()) out.push_back(std::to_string(v.get<std::uint64_t>()));
        else return false;
    }
    return true;
}

}  // namespace

void append_json(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, texts[i]);
    }
    out += ']';
}

void append_json(std::string& out, const SeoCheck& c) {
    out += '{';
    append_key(out, "name", true);
    append_json_string(out, c.name);
    append_key(out, "status");
    append_json_string(out, c.status);
    append_key(out, "status_text");
    append_json_string(out, c.status_text);
    append_key(out, "score");
    // std::to_string promotes the 8-bit score to int, so 65 is written as the digits 65 and not as
    // the character A.
    out += std::to_string(c.score);
    append_key(out, "description");
    append_json_string(out, c.description);
    append_key(out, "fix_hint");
    append_json_string(out, c.fix_hint);
    append_key(out, "examples");
    append_json(out, c.examples);
    out += '}';
}

void append_json(std::string& out, const std::vector<SeoCheck>& checks) {
    out += '[';
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (i) out += ',';
        append_json(out, checks[i]);
    }
    out += ']';
}

void append_json(std::string& out, const CrawlResult& r) {
    bool first = true;
    out += '{';
    for_each_field(kCrawlResultFields, [&](const auto& field) {
        append_key(out, field.name, std::exchange(first, false));
        const auto& value = r.*field.member;
        // The member's type, not its `kind`, picks the writer: strings are escaped, integers are
        // written as digits, and the rest go to the append_json overload for their vector type. A
        // field of a new type needs an overload of its own.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
            append_json_string(out, value);
        else if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>)
            out += std::to_string(value);
        else
            append_json(out, value);
    });
    out += '}';
}

void append_json(std::string& out, const std::vector<AuditFinding>& findings) {
    out += '[';
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const AuditFinding& f = findings[i];
        if (i) out += ',';
        out += '[';
        out += std::to_string(f.check);
        out += ',';
        out += std::to_string(f.verdict);
        // Examples are recognised by position, as the fourth element. A finding with examples but
        // no values therefore still writes an empty values array, as in [4,2,[],["a.png"]];
        // without it the examples would be read back as values.
        if (!f.values.empty() || !f.examples.empty()) {
            out += ",[";
            for (std::size_t k = 0; k < f.values.size(); ++k) {
                if (k) out += ',';
                if (is_count(f.values[k])) out += f.values[k];
                else append_json_string(out, f.values[k]);
            }
            out += ']';
        }
        if (!f.examples.empty()) {
            out += ',';
            append_json(out, f.examples);
        }
        out += ']';
    }
    out += ']';
}

void to_json(json& j, const AuditFinding& f) {
    std::string text;
    // Goes through the text form so that the layout and the choice between number and string stay
    // in one place. The writer takes a list, so the finding is wrapped in one and taken out again
    // with at(0).
    append_json(text, std::vector<AuditFinding>{f});
    j = json::parse(text).at(0);
}

std::optional<std::vector<AuditFinding>> read_audit_findings(std::string_view stored) {
    // Findings are arrays; the texts of older versions are objects.
    const auto first = stored.find_first_not_of(" \t\r\n");
    // Blank text also ends here, as nullopt and not as an empty list.
    if (first == std::string_view::npos || stored[first] != '[') return std::nullopt;
    const auto second = stored.find_first_not_of(" \t\r\n", first + 1);
    // The second character tells the forms apart: "[[1,3]]" and "[]" go on as findings, while "[{"
    // gives nullopt.
    if (second == std::string_view::npos || (stored[second] != '[' && stored[second] != ']')) return std::nullopt;
    // Findings that cannot be read (a damaged record) read as none: there is nothing to show of them.
    const json parsed = json::parse(stored, nullptr, false);
    // With exceptions turned off, a failed parse gives a discarded value, which is not an array.
    if (!parsed.is_array()) return std::vector<AuditFinding>{};
    std::vector<AuditFinding> out;
    out.reserve(parsed.size());
    for (const json& item : parsed) {
        // One malformed finding empties the whole result, including those already read, so a
        // caller never gets part of an audit.
        if (!item.is_array() || item.size() < 2 || item.size() > 4) return std::vector<AuditFinding>{};
        // The type tests come first because the range tests read the elements as integers. The
        // range must hold before the casts below, which would turn 256 into 0.
        if (!item[0].is_number_unsigned() || !item[1].is_number_unsigned() || item[0].get<std::uint64_t>() > 255 ||
            item[1].get<std::uint64_t>() > 255)
            return std::vector<AuditFinding>{};
        AuditFinding& f = out.emplace_back();
        f.check = static_cast<std::uint8_t>(item[0].get<std::uint64_t>());
        f.verdict = static_cast<std::uint8_t>(item[1].get<std::uint64_t>());
        // Only values may be numbers, since the writer always quotes examples.
        if ((item.size() > 2 && !read_texts(item[2], f.values, true)) ||
            (item.size() > 3 && !read_texts(item[3], f.examples, false)))
            return std::vector<AuditFinding>{};
    }
    return out;
}

void to_json(json& j, const SeoCheck& r) {
    // A braced list becomes an object here because each of its elements is a pair that starts with
    // a string; otherwise the library would build an array.
    j = json{{"name", r.name},           {"status", r.status},       {"status_text", r.status_text},
             {"score", r.score},         {"description", r.description}, {"fix_hint", r.fix_hint},
             {"examples", r.examples}};
}

void to_json(json& j, const CrawlResult& r) { j = crawl_result_json(r, true); }

json crawl_result_json(const CrawlResult& r, bool with_audit) {
    json j = json::object();
    for_each_field(kCrawlResultFields, [&](const auto& field) {
        // Without the audit its key is absent altogether, not null or an empty list.
        if (field.kind != PageFieldKind::audit || with_audit) j[std::string(field.name)] = r.*field.member;
    });
    return j;
}

void to_json(json& j, const CrawlProgress& r) {
    j = json{{"crawled", r.crawled}, {"queue", r.queue}, {"current", r.current}};
}

void to_json(json& j, const KeywordSuggestion& r) {
    j = json{{"keyword", r.keyword}, {"source", r.source}};
}

void to_json(json& j, const KeywordDensity& r) {
    // JSON has no form for NaN or infinity, so both doubles pass through finite_or_null.
    j = json{{"keyword", r.keyword}, {"frequency", r.frequency}, {"density", finite_or_null(r.density)},
             {"in_title", r.in_title}, {"in_h1", r.in_h1},          {"in_meta", r.in_meta},
             {"tf_idf", finite_or_null(r.tf_idf)}};
}

void to_json(json& j, const StructuredDataItem& r) {
    j = json{{"format", r.format}, {"types", r.types}, {"raw", r.raw}, {"valid", r.valid}, {"issues", r.issues}};
}

void to_json(json& j, const HeadingCount& r) { j = json{{"level", r.level}, {"count", r.count}}; }

void to_json(json& j, const PageLink& r) {
    j = json{{"url", r.url}, {"status_code", r.status_code}, {"text", r.text}};
}

void to_json(json& j, const ResourceRecord& r) {
    // The key is kept when the size is unknown, with null as its value. Both branches are spelled
    // as json because the conditional needs one common type.
    j = json{{"url", r.url}, {"status_code", r.status_code},
             {"size", r.size ? json(*r.size) : json(nullptr)}};
}

void to_json(json& j, const KeywordSectionMatch& r) {
    j = json{{"region", r.region}, {"contained", r.contained}, {"weight", r.weight}};
}

void to_json(json& j, const KeywordInPageResult& r) {
    j = json::object();
    j["keyword"] = r.keyword;
    j["url"] = r.url;
    j["title"] = r.title;
    // This key and hitCount, weightedScore and matchRate differ from their member names, so
    // renaming a member must leave them alone.
    j["metaKeywords"] = r.meta_keywords;
    j["description"] = r.description;
    j["h1"] = r.h1;
    j["h2"] = r.h2;
    j["h3"] = r.h3;
    j["body"] = r.body;
    j["tags"] = r.tags;
    j["score"] = r.score;
    j["level"] = r.level;
    j["matches"] = r.matches;
    j["hitCount"] = r.hit_count;
    j["weightedScore"] = r.weighted_score;
    j["matchRate"] = r.match_rate;
    j["health"] = r.health;
    j["suggestion"] = r.suggestion;
}

void to_json(json& j, const PageAnalysisResult& r) {
    j = json::object();
    j["url"] = r.url;
    j["title"] = r.title;
    j["meta_description"] = r.meta_description;
    j["word_count"] = r.word_count;
    j["char_count"] = r.char_count;
    // Lists of records, here and below, are converted element by element through the to_json of
    // their element type.
    j["heading_count"] = r.heading_count;
    j["image_count"] = r.image_count;
    j["link_count"] = r.link_count;
    j["html_source"] = r.html_source;
    j["external_links"] = r.external_links;
    j["images"] = r.images;
    j["js_files"] = r.js_files;
    j["css_files"] = r.css_files;
    j["status_code"] = r.status_code;
    j["seo_results"] = r.seo_results;
    j["seo_score"] = r.seo_score;
    j["structured_data"] = r.structured_data;
}

void to_json(json& j, const RankResult& r) {
    j = json::object();
    j["keyword"] = r.keyword;
    j["engine"] = r.engine;
    j["rank"] = r.rank;
    j["url"] = r.url;
    j["title"] = r.title;
    j["description"] = r.description;
    j["keywords"] = r.keywords;
    j["h1"] = r.h1;
    j["status_code"] = r.status_code;
}

void to_json(json& j, const DuplicatePage& r) {
    j = json{{"id", r.id}, {"url", r.url}, {"title", r.title}, {"word_count", r.word_count}};
}

void to_json(json& j, const DuplicateGroup& r) {
    j = json{{"similarity", finite_or_null(r.similarity)}, {"pages", r.pages},
             {"suggested_canonical", r.suggested_canonical}};
}

void to_json(json& j, const DuplicateReport& r) {
    j = json{{"total_pages", r.total_pages}, {"hashed_pages", r.hashed_pages}, {"groups", r.groups}};
}

}  // namespace tessaloom
