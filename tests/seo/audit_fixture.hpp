#pragma once
// Runs the audit on a small page in both languages and compares one check's outcome.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/document.hpp"
#include "seo/audit.hpp"

namespace audit_test {

struct Page {
    std::string html;
    std::string title;
    std::string description;
    std::string url = "https://example.com/page";
    std::size_t internal_links = 0;
    tessaloom::seo::ResponseHeaders headers;
    std::vector<std::string> keywords;
};

/// `s` written `n` times.
inline std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

inline std::vector<tessaloom::SeoCheck> audit(const Page& p, std::string_view locale) {
    const auto doc = tessaloom::html::Document::parse(p.html);
    return tessaloom::seo::run_seo_audit(doc, p.title, p.description, p.url, p.html, p.internal_links, p.headers,
                                         locale, p.keywords);
}

/// The expected outcome of one check: status, then the English and the Chinese description.
struct Outcome {
    std::string status;
    std::string en;
    std::string zh;
};

inline void expect_status(const tessaloom::SeoCheck& c, const std::string& status, bool english, int number) {
    struct Row {
        const char* status;
        int score;
        const char* en;
        const char* zh;
    };
    static const Row rows[] = {{"good", 10, "Good", "良好"},
                               {"warning", 5, "Needs improvement", "需要优化"},
                               {"error", 0, "Critical", "严重缺失"},
                               {"info", 8, "Suggested", "建议"}};
    EXPECT_EQ(c.status, status);
    for (const Row& r : rows) {
        if (status != r.status) continue;
        EXPECT_EQ(c.score, r.score);
        if (number == 14 && status == "error")  // content length has its own words for this band
            EXPECT_EQ(c.status_text, english ? "Severely insufficient" : "严重不足");
        else
            EXPECT_EQ(c.status_text, english ? r.en : r.zh);
    }
}

/// Audits `page` with "en-US" and with "zh-CN" and checks result `number` (1 to 25) in both.
inline void expect_check(const Page& page, int number, const Outcome& want) {
    const auto en = audit(page, "en-US");
    const auto zh = audit(page, "zh-CN");
    ASSERT_EQ(en.size(), 25u);
    ASSERT_EQ(zh.size(), 25u);
    const auto& e = en[static_cast<std::size_t>(number - 1)];
    const auto& z = zh[static_cast<std::size_t>(number - 1)];
    expect_status(e, want.status, true, number);
    expect_status(z, want.status, false, number);
    EXPECT_EQ(e.description, want.en);
    EXPECT_EQ(z.description, want.zh);
}

}  // namespace audit_test
