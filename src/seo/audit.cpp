/*
 * Turns a parsed page into numbered findings, and findings into texts in one of two languages.
 * run_audit fills a shared context and lets three groups of checks append to one vector; a finding
 * holds numbers, values and examples but no wording, which the CheckSpec tables supply later.
 * audit_texts does that for findings in memory, while append_stored_audit_json writes JSON
 * straight from stored ones, using text prepared once by AuditJsonTable. Both leave out a finding
 * whose numbers match no table row.
 */
#include "seo/audit.hpp"

#include <algorithm>
#include <string>

#include "base/json_write.hpp"
#include "seo/audit_internal.hpp"
#include "seo/visible_text.hpp"

namespace tessaloom::seo {

namespace audit {
namespace {

struct StatusInfo {
    std::string_view word;
    std::uint8_t score;
    std::string_view zh;
    std::string_view en;
};

// The score follows from the status alone. A suggestion scores 8, above a warning's 5; info leaves
// the switch and takes the final return.
StatusInfo info_of(Status s) {
    switch (s) {
    case Status::good: return {"good", 10, "良好", "Good"};
    case Status::warning: return {"warning", 5, "需要优化", "Needs improvement"};
    case Status::error: return {"error", 0, "严重缺失", "Critical"};
    case Status::info: break;
    }
    return {"info", 8, "建议", "Suggested"};
}

// The three tables lie end to end over the check numbers: 14 gives kContentChecks[1] and 20 gives
// kSignalChecks[0]. Numbers come from stored records too, so 0 or 26 must answer nullptr rather
// than index outside a table.
const CheckSpec* spec_of(std::uint8_t check) {
    if (check >= 1 && check <= 12) return &kPageChecks[check - 1];
    if (check >= 13 && check <= 19) return &kContentChecks[check - 13];
    if (check >= 20 && check <= 25) return &kSignalChecks[check - 20];
    return nullptr;
}

std::string description_of(const Verdict& v, const std::vector<std::string>& values, bool english) {
    const std::string_view tpl = english ? v.en : v.zh;
    std::vector<std::string_view> args(values.begin(), values.end());
    switch (v.values) {
    case Values::in_order: break;
    // Values are stored in the English order. With 3 and 10, English reads "3 of 10" while Chinese
    // names the total first, so the views are swapped and the stored values stay as they are.
    case Values::reversed_in_zh:
        if (!english) std::reverse(args.begin(), args.end());
        break;
    // The template gets two values whatever the list's length, the count and the joined list: a, b
    // and c give "3" and "a, b, c" in English.
    case Values::counted_list: {
        std::string joined;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) joined += english ? ", " : "、";
            joined += values[i];
        }
        const std::string count = std::to_string(values.size());
        const std::string_view both[] = {count, joined};
        return fill(tpl, both);
    }
    }
    return fill(tpl, args);
}

}  // namespace

AuditFinding finding(std::uint8_t check, std::uint8_t verdict, std::vector<std::string> values) {
    AuditFinding f;
    f.check = check;
    f.verdict = verdict;
    f.values = std::move(values);
    return f;
}

AuditFinding finding(std::uint8_t check, std::uint8_t verdict, std::initializer_list<std::size_t> counts) {
    std::vector<std::string> values;
    values.reserve(counts.size());
    for (std::size_t n : counts) values.push_back(std::to_string(n));
    return finding(check, verdict, std::move(values));
}

// One pass from left to right, and text already put in is not scanned again, so a value that
// itself contains {} stays as it is. When the values run out, the remaining {} are copied
// literally; values left over are ignored.
std::string fill(std::string_view tpl, std::span<const std::string_view> values) {
    std::string out;
    out.reserve(tpl.size() + 16);
    auto next = values.begin();
    std::size_t i = 0;
    while (i < tpl.size()) {
        if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}' && next != values.end()) {
            out.append(*next);
            ++next;
            i += 2;
        } else {
            out += tpl[i++];
        }
    }
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts code points, so
    // the six bytes of 良好 give 2.
    for (char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

}  // namespace audit

bool is_english(std::string_view locale) { return locale == "en-US"; }

SeoCheck make_seo_check(std::string_view locale, std::string name, std::string status, std::string status_text,
                        std::uint8_t score, std::string description, std::string_view fix_hint_zh,
                        std::string_view fix_hint_en) {
    SeoCheck c;
    c.name = std::move(name);
    c.status = std::move(status);
    c.status_text = std::move(status_text);
    c.score = score;
    c.description = std::move(description);
    c.fix_hint = std::string(is_english(locale) ? fix_hint_en : fix_hint_zh);
    return c;
}

std::vector<AuditFinding> run_audit(const html::Document& document, std::string_view visible_text,
                                    std::string_view title, std::string_view description, std::string_view url,
                                    std::string_view html, std::size_t internal_link_count,
                                    const ResponseHeaders& headers, const std::vector<std::string>& keywords) {
    audit::Context c{document, title,   description, url, html, internal_link_count,
                     headers,  keywords, audit::gather_matches(document)};
    // Set before the checks run, since content_checks counts and measures this text.
    c.visible_text = visible_text;
    std::vector<AuditFinding> out;
    out.reserve(25);
    audit::page_checks(c, out);
    audit::content_checks(c, out);
    audit::signal_checks(c, out);
    return out;
}

std::vector<SeoCheck> audit_texts(const std::vector<AuditFinding>& findings, std::string_view locale) {
    const bool english = is_english(locale);
    std::vector<SeoCheck> out;
    out.reserve(findings.size());
    for (const AuditFinding& f : findings) {
        const audit::CheckSpec* spec = audit::spec_of(f.check);
        if (!spec || f.verdict >= spec->verdicts.size()) continue;
        const audit::Verdict& v = spec->verdicts[f.verdict];
        const audit::StatusInfo si = audit::info_of(v.status);
        // The Chinese wording alone decides for both languages, so a verdict must set both or
        // neither. The score still comes from the status: a thin page reads "Severely
        // insufficient" but stays an error with score 0.
        const bool own_words = !v.status_zh.empty();
        SeoCheck& c = out.emplace_back(make_seo_check(
            locale, std::string(english ? spec->texts.name_en : spec->texts.name_zh), std::string(si.word),
            std::string(english ? (own_words ? v.status_en : si.en) : (own_words ? v.status_zh : si.zh)), si.score,
            audit::description_of(v, f.values, english), spec->texts.fix_zh, spec->texts.fix_en));
        c.examples = f.examples;
    }
    return out;
}

namespace {

// A result's JSON text around its description, as append_json(SeoCheck) writes it: everything
// before the description's text and everything after it up to the examples. Written once per
// verdict and language, so that reading thousands of stored audits writes only what varies.
struct CheckJson {
    std::string before_description;
    std::string after_description;
};

class AuditJsonTable {
public:
    AuditJsonTable() {
        for (std::uint8_t check = 1; check <= 25; ++check) {
            const audit::CheckSpec* spec = audit::spec_of(check);
            for (std::size_t verdict = 0; verdict < spec->verdicts.size(); ++verdict) {
                // No values and no examples: the description made from this is cleared below, so
                // only what is the same for every finding of this verdict remains.
                const AuditFinding f{check, static_cast<std::uint8_t>(verdict), {}, {}};
                for (const std::string_view locale : {std::string_view("zh-CN"), std::string_view("en-US")}) {
                    SeoCheck c = audit_texts({f}, locale).at(0);
                    c.description.clear();
                    std::string text;
                    append_json(text, c);
                    // Split around the empty description's "".
                    const std::size_t at = text.find(",\"description\":\"\"") + 15;
                    // The description text searched for above is 17 characters long, so adding 15
                    // stops just before its two quotes and at + 2 resumes behind them. The 12 is
                    // the length of the examples key with its comma and colon, so the second half
                    // ends where the examples are to be written.
                    const std::size_t end = text.rfind(",\"examples\":") + 12;
                    table_[is_english(locale)][check - 1].push_back(
                        {text.substr(0, at), text.substr(at + 2, end - at - 2)});
                }
            }
        }
    }
    const CheckJson* find(std::uint8_t check, std::uint8_t verdict, bool english) const {
        if (check < 1 || check > 25) return nullptr;
        const auto& verdicts = table_[english][check - 1];
        return verdict < verdicts.size() ? &verdicts[verdict] : nullptr;
    }

private:
    std::vector<CheckJson> table_[2][25];
};

}  // namespace

void append_stored_audit_json(std::string& out, std::string_view stored, std::string_view locale) {
    const auto findings = read_audit_findings(stored);
    if (!findings) {
        out.append(stored);
        return;
    }
    // Built on the first call that has findings to write. The language makes this happen once even
    // when several threads arrive together, and afterwards the table is only read.
    static const AuditJsonTable table;
    const bool english = is_english(locale);
    out += '[';
    bool first = true;
    for (const AuditFinding& f : *findings) {
        const CheckJson* json = table.find(f.check, f.verdict, english);
        if (!json) continue;
        // The comma depends on whether something was written, not on the position, as skipped
        // findings may come first.
        if (!first) out += ',';
        first = false;
        out += json->before_description;
        // The lookup needs no check here, because find has already accepted the same check and
        // verdict numbers.
        append_json_string(out, audit::description_of(audit::spec_of(f.check)->verdicts[f.verdict], f.values, english));
        out += json->after_description;
        append_json(out, f.examples);
        out += '}';
    }
    out += ']';
}

std::vector<SeoCheck> run_seo_audit(const html::Document& document, std::string_view visible_text,
                                    std::string_view title, std::string_view description, std::string_view url,
                                    std::string_view html, std::size_t internal_link_count,
                                    const ResponseHeaders& headers, std::string_view locale,
                                    const std::vector<std::string>& keywords) {
    return audit_texts(run_audit(document, visible_text, title, description, url, html, internal_link_count, headers,
                                 keywords),
                       locale);
}

std::vector<SeoCheck> run_seo_audit(const html::Document& document, std::string_view title,
                                    std::string_view description, std::string_view url, std::string_view html,
                                    std::size_t internal_link_count, const ResponseHeaders& headers,
                                    std::string_view locale, const std::vector<std::string>& keywords) {
    // Kept in a local because the call takes only a view of it.
    const std::string visible = visible_body_text(document);
    return run_seo_audit(document, visible, title, description, url, html, internal_link_count, headers, locale,
                         keywords);
}

}  // namespace tessaloom::seo
