#pragma once
// The on-page audit: 25 numbered checks of one parsed page. Each check answers a finding in no
// language (what a crawl stores); its SeoCheck, whose texts are all Chinese or all US English, is
// made from the finding in the language of whoever reads it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "html/document.hpp"
#include "models/records.hpp"

namespace tessaloom::seo {

/// HTTP response header names (lower case, as the HTTP client keeps them) to their values.
using ResponseHeaders = std::map<std::string, std::string>;

/// The audit's language test: English exactly for the five bytes "en-US" ("en", "en-us" and
/// everything else give Chinese).
bool is_english(std::string_view locale);

/// One result record: the texts are taken as given, except that the fix hint is chosen by
/// `locale` with the same test as is_english; `examples` starts empty.
SeoCheck make_seo_check(std::string_view locale, std::string name, std::string status, std::string status_text,
                        std::uint8_t score, std::string description, std::string_view fix_hint_zh,
                        std::string_view fix_hint_en);

/// Runs checks 1 to 25 over a page and answers exactly 25 findings in that order; never fails.
///  - visible_text: the page's visible_body_text (the crawl needs it for the fingerprint too);
///  - the other arguments as for run_seo_audit below.
std::vector<AuditFinding> run_audit(const html::Document& document, std::string_view visible_text,
                                    std::string_view title, std::string_view description, std::string_view url,
                                    std::string_view html, std::size_t internal_link_count,
                                    const ResponseHeaders& headers, const std::vector<std::string>& keywords);

/// The texts of findings in `locale` (is_english decides); a finding of no known check or verdict
/// (a damaged record) is left out.
std::vector<SeoCheck> audit_texts(const std::vector<AuditFinding>& findings, std::string_view locale);

/// A page row's stored audit as the JSON text of its checks in `locale`. An audit stored as
/// findings gets its texts made; one stored as texts (by an older version) is answered as it is.
void append_stored_audit_json(std::string& out, std::string_view stored, std::string_view locale);

/// append_stored_audit_json for one reader's language: what the readers of stored pages are handed.
inline auto stored_audit_texts(std::string locale) {
    return [locale = std::move(locale)](std::string& out, std::string_view stored) {
        append_stored_audit_json(out, stored, locale);
    };
}

/// Runs checks 1 to 25 over a page and answers exactly 25 results in that order, with their texts
/// in `locale`; never fails.
///  - document: the page as the caller parsed it (never parsed again here);
///  - title, description: as the caller extracted them (of the description only its length counts);
///  - url: the page address; html: the raw source (read for JSON-LD and for its byte length);
///  - internal_link_count: the size of the caller's set of distinct internal link targets;
///  - headers: the response headers (only the names count), empty when the caller has none;
///  - locale: the interface language; keywords: the user's target keywords.
std::vector<SeoCheck> run_seo_audit(const html::Document& document, std::string_view title,
                                    std::string_view description, std::string_view url, std::string_view html,
                                    std::size_t internal_link_count, const ResponseHeaders& headers,
                                    std::string_view locale, const std::vector<std::string>& keywords);

/// The same with the page's visible_body_text already at hand (the crawl needs it for the
/// fingerprint too), so it is not extracted twice.
std::vector<SeoCheck> run_seo_audit(const html::Document& document, std::string_view visible_text,
                                    std::string_view title, std::string_view description, std::string_view url,
                                    std::string_view html, std::size_t internal_link_count,
                                    const ResponseHeaders& headers, std::string_view locale,
                                    const std::vector<std::string>& keywords);

}  // namespace tessaloom::seo
