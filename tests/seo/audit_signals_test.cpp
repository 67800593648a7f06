// Checks 20 to 25.
#include <gtest/gtest.h>

#include "audit_fixture.hpp"

using namespace tessaloom;
using audit_test::expect_check;
using audit_test::Outcome;
using audit_test::Page;
using audit_test::repeat;

// Checks the audit's findings on language, site search markup, keywords, images, trust signals and
// response headers. Each test hands its own pages to expect_check, which audits them in English
// and Chinese and compares both results. The keyword cases also set title and target keywords, and
// the header test fills the headers field. For the language check a lang attribute on html is
// enough, even an empty one, while one on body does not count.
TEST(AuditChecks, LanguageDeclaration) {
    expect_check(Page{"<html lang=''><body>x"}, 20, {"good", "Page language is declared", "已声明页面语言"});
    expect_check(Page{"<html lang=zh-CN>"}, 20, {"good", "Page language is declared", "已声明页面语言"});
    expect_check(Page{"<html><body lang=en>"}, 20, {"warning", "Missing lang attribute declaration", "缺少 lang 属性声明"});
}

// Looks for the exact word SearchAction in the text of ld+json scripts, which need not be valid
// JSON: a mention inside a string or a comment is enough. The script type ignores case but the
// word does not, and the word in other scripts or in page text does not count.
TEST(AuditChecks, SearchBoxStructuredData) {
    const Outcome found{"good", "SearchAction Schema detected (site search box)", "检测到 SearchAction Schema (站内搜索框)"};
    const Outcome missing{"info", "SearchAction Schema not configured, hurting search box display",
                          "未配置 SearchAction Schema，不利于搜索框直显"};
    expect_check(Page{R"(<script type="application/ld+json">{"a": "see SearchAction"} /* SearchAction */</script>)"}, 21, found);
    expect_check(Page{R"(<script type="Application/LD+JSON">{"@type":"SearchAction"}</script>)"}, 21, found);
    expect_check(Page{R"(<script type="application/json">{"@type":"SearchAction"}</script><p>SearchAction</p>)"}, 21, missing);
    expect_check(Page{R"(<script type="application/ld+json">{"@type":"searchaction"}</script>)"}, 21, missing);
}

// One keyword found in title, H1 and opening text is enough for good. If none is in title or H1
// the result is an error. Anything between is a warning that counts the keywords absent from both,
// which can be 0. Without target keywords they are taken from the H1, or from the title if there
// is no H1.
TEST(AuditChecks, KeywordCoverage) {
    const Outcome none{"info",
                       "No target keywords set; add them in Settings > Keyword Coverage (one per line) to enable precise coverage checks",
                       "未设置目标关键词，请在设置-关键词覆盖中填写（每行一个），以启用精确的关键词覆盖检测"};
    const std::string filler = "<p>" + repeat("lorem ipsum ", 60) + "</p>";  // 720 characters of opening text
    // In the first case the keywords are best, running, shoes and 2024; shoes alone is in title,
    // H1 and opening text, hence 1/4. The second case puts 720 characters ahead of the H1, so
    // shoes drops out of the opening text and the result falls to a warning with 0 missing.
    const struct {
        const char* label;
        // Positional initialisation must pass description, url, link count and headers to reach
        // keywords, so a new field in the middle of Page would shift these cases.
        Page page;
        Outcome want;
    } cases[] = {
        {"keywords from an English h1; shoes also opens the body",
         Page{"<h1>Best Running Shoes 2024</h1>", "Shoes | Shop"},
         {"good", "Target keywords covered in Title, H1 and opening text (1/4)", "目标关键词已覆盖 Title、H1 与正文首段（1/4）"}},
        {"the same with the h1 beyond the first 600 characters",
         Page{filler + "<h1>Best Running Shoes 2024</h1>", "Shoes | Shop"},
         {"warning", "0 keyword(s) missing from Title/H1", "部分关键词未完全覆盖：0 未出现在 Title/H1"}},
        {"keywords missing from both title and h1 are counted",
         Page{filler + "<h1>Running</h1>", "Shoes", "", "", 0, {}, {"running", "shoes", "boots", "socks"}},
         {"warning", "2 keyword(s) missing from Title/H1", "部分关键词未完全覆盖：2 未出现在 Title/H1"}},
        {"no h1: the keywords come from the title, found there but not in Th",
         Page{"<p>text</p>", "Cheap Trail Running Guide"},
         {"warning", "0 keyword(s) missing from Title/H1", "部分关键词未完全覆盖：0 未出现在 Title/H1"}},
        // With "Alpha Beta" taken as H1 there would be two keywords; from the title "Zed" there are none.
        {"only the first text node of the first h1 counts; blank before a child element",
         Page{"<h1> <b>Alpha Beta</b></h1><h1>Gamma</h1>", "Zed"}, none},
        {"the first text of an element child",
         Page{"<h1><span>Alpha Words</span> tail</h1>", "Alpha"},
         {"good", "Target keywords covered in Title, H1 and opening text (1/2)", "目标关键词已覆盖 Title、H1 与正文首段（1/2）"}},
        {"target keywords: trimmed, lower-cased, blanks dropped",
         Page{"<h1>Trail Shoes</h1><p>we sell trail shoes</p>", "Trail running", "", "", 0, {}, {"  TRAIL ", "", "shoes", "boots"}},
         {"good", "Target keywords covered in Title, H1 and opening text (1/3)", "目标关键词已覆盖 Title、H1 与正文首段（1/3）"}},
        {"none of the keywords in title or h1, whatever the body holds",
         Page{"<h1>Hello</h1><p>alpha beta gamma</p>", "World", "", "", 0, {}, {"alpha", "beta", "gamma"}},
         {"error", "None of the 3 target keywords appear in Title/H1", "目标关键词均未出现在 Title/H1 中（共 3 个）"}},
        {"only blank keywords: nothing is derived", Page{"<h1>Running Shoes</h1>", "Running", "", "", 0, {}, {" ", "\t"}},
         none},
        // Two-character pieces of a non-English h1, lower-cased so that "SE" and "O优" can be found.
        {"pieces of a non-English h1", Page{"<h1>SEO优化指南</h1>", "SEO优化"},
         {"good", "Target keywords covered in Title, H1 and opening text (2/4)", "目标关键词已覆盖 Title、H1 与正文首段（2/4）"}},
        {"no h1 and an empty title", Page{"<p>text</p>"}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expect_check(c.page, 22, c.want);
    }
}

// The limit of 500 applies to the source with its tags. The shell takes 7 characters, so the
// second page has 494 characters of visible text and yet warns, because its source has 501.
TEST(AuditChecks, ImageRichnessUsesTheSourceLength) {
    const std::string shell = "<p></p>";
    expect_check(Page{shell + repeat("x", 500 - shell.size())}, 23,
                 {"good", "Short content without images, normal", "短内容无需图片，正常"});
    expect_check(Page{shell + repeat("x", 501 - shell.size())}, 23,
                 {"warning", "Long text content without images, poor UX", "长文本内容无配图，用户体验不佳"});
    expect_check(Page{"<img src=a><img src=b>"}, 23, {"good", "Page contains 2 images", "页面含 2 张图片"});
}

// Author, date and entity give one signal each, however they are marked up; one signal warns, two
// or three are good.
TEST(AuditChecks, TrustSignals) {
    const Outcome one{"warning", "Insufficient trust signals (only one of author/date/entity); add author info and publish/update dates",
                      "信任信号不足（仅作者/日期/实体其一），建议补齐作者信息与发布/更新日期"};
    expect_check(Page{"<meta name=author content=A>"}, 24, one);
    expect_check(Page{"<meta name=author content=A><time datetime=2024-01-01>Jan</time>"}, 24,
                 {"good", "2 trust signals present (author/date/entity markup)", "已具备 2 项信任信号（作者/发布日期/实体标记）"});
    expect_check(Page{R"(<span itemprop=author>A</span><meta property="article:published_time" content=x>)"
                      R"(<script type="application/ld+json">{"@type":"NewsMediaOrganization"}</script>)"},
                 24, {"good", "3 trust signals present (author/date/entity markup)", "已具备 3 项信任信号（作者/发布日期/实体标记）"});
    // rel compares ignoring case; a time element without datetime is no date.
    expect_check(Page{"<a rel=Author href=/me>me</a><time>today</time>"}, 24, one);
}

// A header is found by its name in whatever case, and an empty value still counts as present. The
// missing ones are listed in the same order as in the full list of six.
TEST(AuditChecks, SecurityHeadersByName) {
    Page p;
    expect_check(p, 25,
                 {"warning",
                  "6 missing: HSTS, Content-Security-Policy (CSP), X-Content-Type-Options, X-Frame-Options, Referrer-Policy, "
                  "Permissions-Policy",
                  "缺失 6 项：HSTS、Content-Security-Policy (CSP)、X-Content-Type-Options、X-Frame-Options、Referrer-Policy、"
                  "Permissions-Policy"});
    p.headers = {{"Strict-Transport-Security", "max-age=1"}, {"content-security-policy", ""},
                 {"X-FRAME-OPTIONS", "DENY"}, {"referrer-policy", "no-referrer"}};
    expect_check(p, 25,
                 {"warning", "2 missing: X-Content-Type-Options, Permissions-Policy",
                  "缺失 2 项：X-Content-Type-Options、Permissions-Policy"});
    p.headers["x-content-type-options"] = "nosniff";
    p.headers["permissions-policy"] = "";
    expect_check(p, 25, {"good", "All 6 critical HTTP security headers are configured", "已配置全部 6 项关键 HTTP 安全响应头"});
}
