#include "seo/audit.hpp"

#include <string>
#include <type_traits>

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

StatusInfo info_of(Status s) {
    switch (s) {
    case Status::good: return {"good", 10, "良好", "Good"};
    case Status::warning: return {"warning", 5, "需要优化", "Needs improvement"};
    case Status::error: return {"error", 0, "严重缺失", "Critical"};
    case Status::info: break;
    }
    return {"info", 8, "建议", "Suggested"};
}

template <class T>
std::string fill_values(std::string_view tpl, std::initializer_list<T> values) {
    std::string out;
    out.reserve(tpl.size() + 16);
    auto next = values.begin();
    std::size_t i = 0;
    while (i < tpl.size()) {
        if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}' && next != values.end()) {
            if constexpr (std::is_same_v<T, std::size_t>) out += std::to_string(*next);
            else out.append(*next);
            ++next;
            i += 2;
        } else {
            out += tpl[i++];
        }
    }
    return out;
}

}  // namespace

std::string fill(std::string_view tpl, std::initializer_list<std::string_view> values) {
    return fill_values(tpl, values);
}

std::string fill(std::string_view tpl, std::initializer_list<std::size_t> values) { return fill_values(tpl, values); }

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

SeoCheck Context::result(const CheckTexts& check, Status status, std::string description) const {
    const StatusInfo si = info_of(status);
    return result(check, status, si.zh, si.en, std::move(description));
}

SeoCheck Context::result(const CheckTexts& check, Status status, std::string_view status_zh,
                         std::string_view status_en, std::string description) const {
    const StatusInfo si = info_of(status);
    return make_seo_check(locale, std::string(pick(check.name_zh, check.name_en)), std::string(si.word),
                          std::string(pick(status_zh, status_en)), si.score, std::move(description), check.fix_zh,
                          check.fix_en);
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

std::vector<SeoCheck> run_seo_audit(const html::Document& document, std::string_view visible_text,
                                    std::string_view title, std::string_view description, std::string_view url,
                                    std::string_view html, std::size_t internal_link_count,
                                    const ResponseHeaders& headers, std::string_view locale,
                                    const std::vector<std::string>& keywords) {
    audit::Context c{document, title,    description,        url,
                     html,     internal_link_count, headers, locale,
                     keywords, is_english(locale), audit::gather_matches(document)};
    c.visible_text = visible_text;
    std::vector<SeoCheck> out;
    out.reserve(25);
    audit::page_checks(c, out);
    audit::content_checks(c, out);
    audit::signal_checks(c, out);
    return out;
}

std::vector<SeoCheck> run_seo_audit(const html::Document& document, std::string_view title,
                                    std::string_view description, std::string_view url, std::string_view html,
                                    std::size_t internal_link_count, const ResponseHeaders& headers,
                                    std::string_view locale, const std::vector<std::string>& keywords) {
    const std::string visible = visible_body_text(document);
    return run_seo_audit(document, visible, title, description, url, html, internal_link_count, headers, locale,
                         keywords);
}

}  // namespace tessaloom::seo
