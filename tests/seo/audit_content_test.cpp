// Checks 13 to 19.
#include <gtest/gtest.h>

#include "audit_fixture.hpp"

using namespace tessaloom;
using audit_test::expect_check;
using audit_test::Outcome;
using audit_test::Page;
using audit_test::repeat;

namespace {

// A body of `n` ASCII words in one text node.
Page words(std::size_t n) { return Page{"<body><p>" + repeat("word ", n) + "</p>"}; }

// A body whose visible text has exactly `n` characters: n - 1 Cyrillic letters plus the space
// that follows each text node.
Page cyrillic_chars(std::size_t n) { return Page{"<body>" + repeat("я", n - 1) + "</body>"}; }

}  // namespace

TEST(AuditChecks, LazyLoading) {
    expect_check(Page{"<iframe loading=lazy></iframe>"}, 13,
                 {"good", "No images on page, lazy loading not required", "页面无图片，无需懒加载"});
    expect_check(Page{"<img decoding=async loading=lazy><img loading=lazy><img>"}, 13,
                 {"good", "2/3 images use lazy loading", "2/3 张图片使用了懒加载"});
    expect_check(Page{"<img loading=eager><img decoding=sync>"}, 13,
                 {"warning", "Images do not use lazy loading, hurting page load speed", "图片未使用 lazy loading，影响页面加载速度"});
}

TEST(AuditChecks, ContentLengthBandsOnWordsOrCharacters) {
    const struct {
        Page page;
        Outcome want;
    } cases[] = {
        {words(299), {"error", "Page body too short (299 words), content is extremely thin", "页面正文过短 (299 词)，内容极度薄弱"}},
        {words(300), {"warning", "Page body is short (300 words), recommended ≥1000", "页面正文偏短 (300 词)，建议 ≥1000 词"}},
        {words(999), {"warning", "Page body is short (999 words), recommended ≥1000", "页面正文偏短 (999 词)，建议 ≥1000 词"}},
        {words(1000), {"good", "Page body 1000 words, content is acceptable", "页面正文 1000 词，内容尚可"}},
        {words(1999), {"good", "Page body 1999 words, content is acceptable", "页面正文 1999 词，内容尚可"}},
        {words(2000), {"good", "Page body 2000 words, content is substantial", "页面正文 2000 词，内容充实"}},
        // No ASCII word and no CJK character: not English, banded on characters.
        {cyrillic_chars(599), {"error", "Page body too short (599 chars), content is extremely thin", "页面正文过短 (599 字符)，内容极度薄弱"}},
        {cyrillic_chars(600), {"warning", "Page body is short (600 chars), recommended >1500", "页面正文偏短 (600 字符)，建议 >1500 字符"}},
        {cyrillic_chars(1500), {"good", "Page body 1500 chars, content is acceptable", "页面正文 1500 字符，内容尚可"}},
        {cyrillic_chars(4999), {"good", "Page body 4999 chars, content is acceptable", "页面正文 4999 字符，内容尚可"}},
        {cyrillic_chars(5000), {"good", "Page body 5000 chars, content is substantial", "页面正文 5000 字符，内容充实"}},
        // 400 ASCII words against 500 CJK characters is not English: 2000 + 500 + 1 characters.
        {Page{"<body>" + repeat("word ", 400) + repeat("中", 500) + "</body>"},
         {"good", "Page body 2501 chars, content is acceptable", "页面正文 2501 字符，内容尚可"}},
        // Equal counts are not English either.
        {Page{"<body>" + repeat("ab ", 500) + repeat("中", 500) + "</body>"},
         {"good", "Page body 2001 chars, content is acceptable", "页面正文 2001 字符，内容尚可"}},
        // Text in head, scripts and styles does not count; each text node adds a space.
        {Page{"<title>t</title><body><p>a</p><p>b</p><script>x y z</script><style>p{}</style>"},
         {"error", "Page body too short (2 words), content is extremely thin", "页面正文过短 (2 词)，内容极度薄弱"}},
        {Page{"<body><p>é</p> <b>ü</b></body>"},
         {"error", "Page body too short (6 chars), content is extremely thin", "页面正文过短 (6 字符)，内容极度薄弱"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.en);
        expect_check(c.page, 14, c.want);
    }
}

TEST(AuditChecks, ReadabilityScore) {
    auto text = [](std::vector<std::string> parts) {
        std::string body;
        for (const auto& p : parts) body += p;
        return Page{"<body><p>" + body + "</p></body>"};
    };
    // 40 words, 29 sentence ends, 69 syllables: F = 59.5 exactly, good band, shown as 60.
    // "area" has two vowel runs; "the", "rhythm", "queue" and "2024" count one syllable each.
    const Page f59_5 = text({repeat("area. ", 29), repeat("the rhythm queue 2024 ", 2), "the rhythm queue"});
    // 45 words, 21 ends (. ! ? and the full-width ；and ideographic 。), 107 syllables: F = 3.5, shown 4.
    const Page f3_5 = text({repeat("banana! ", 7), repeat("banana? ", 7), repeat("banana。", 3), repeat("ago；", 4),
                            repeat("ago ", 24), "; : \n"});
    // 72 words, 18 ends, 133 syllables: F = 46.5, shown 46.
    const Page f46_5 = text({repeat("ago. ", 18), repeat("ago ", 43), repeat("go ", 11)});
    // 15 words and no sentence end (counted as one sentence), 34 syllables: F = -0.15, shown "-0".
    const Page negative = text({repeat("banana ", 4), repeat("ago ", 11)});
    const struct {
        Page page;
        Outcome want;
    } cases[] = {
        {f59_5, {"good", "Good readability (Flesch 60); most readers can follow easily", "可读性良好 (Flesch 60)，多数读者可流畅阅读"}},
        {f3_5, {"warning", "Low readability (Flesch 4); sentences too long or vocabulary too complex",
                "可读性偏低 (Flesch 4)，句子偏长或词汇复杂，普通读者理解困难"}},
        {f46_5, {"warning", "Fair readability (Flesch 46); aim for 60+ for a general audience",
                 "可读性一般 (Flesch 46)，建议优化为 60+ 以覆盖大众读者"}},
        {negative, {"warning", "Low readability (Flesch -0); sentences too long or vocabulary too complex",
                    "可读性偏低 (Flesch -0)，句子偏长或词汇复杂，普通读者理解困难"}},
        // Ten one-syllable words in one sentence: F = 112.085.
        {words(10), {"good", "Excellent readability (Flesch 112); very easy to read", "可读性优秀 (Flesch 112)，通俗易懂"}},
        {words(9), {"info", "Body too short to compute readability", "正文过短，无法计算可读性"}},
        {Page{"<body>中文内容</body>"},
         {"info", "Non-English content; readability score applies only to English pages", "非英文内容，可读性评分仅适用于英文页面"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.en);
        expect_check(c.page, 15, c.want);
    }
}

TEST(AuditChecks, TextToHtmlRatio) {
    // Serialised as "<html><head></head><body><p>T</p><!--C--></body></html>": 53 bytes plus text
    // and comment; the visible text is T and one space.
    auto page = [](std::size_t text, std::size_t comment) {
        return Page{"<p>" + repeat("a", text) + "</p><!--" + repeat("c", comment) + "-->"};
    };
    const struct {
        Page page;
        Outcome want;
    } cases[] = {
        {page(9, 38), {"good", "Text/HTML ratio is normal (10.0%)", "文本/HTML 比例正常 (10.0%)"}},          // 10/100
        {page(9, 39), {"warning", "Text/HTML ratio too low (9.9%), code may be too redundant",          // 10/101
                       "文本/HTML 比例过低 (9.9%)，可能代码过于冗余"}},
        {page(24, 23), {"good", "Text/HTML ratio is normal (25.0%)", "文本/HTML 比例正常 (25.0%)"}},        // 25/100
        {page(625, 1822), {"good", "Text/HTML ratio is good (25.0%)", "文本/HTML 比例良好 (25.0%)"}},      // 626/2500
        // Entities count as the characters they stand for, void elements add markup only:
        // "a & b " + "c\u00A0d " is 11 bytes of 80 serialised.
        {Page{"<p>a &amp; b<br>c&nbsp;d<img src=x></p>"}, {"good", "Text/HTML ratio is normal (13.8%)", "文本/HTML 比例正常 (13.8%)"}},
        {Page{"<body></body>"}, {"warning", "Text/HTML ratio too low (0.0%), code may be too redundant",
                                 "文本/HTML 比例过低 (0.0%)，可能代码过于冗余"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.en);
        expect_check(c.page, 16, c.want);
    }
}

TEST(AuditChecks, ExternalLinkAttributes) {
    const Outcome none{"info", "No external links; citing authoritative sources can boost content credibility",
                       "无外部链接；适当引用权威外链可提升内容可信度"};
    const struct {
        std::string url;
        std::string links;
        Outcome want;
    } cases[] = {
        // Same host in other letter case, relative, protocol-relative and capitalised schemes are not examined.
        {"https://example.com/a",
         "<a href='https://EXAMPLE.com/x'>1</a><a href='/y'>2</a><a href='//other.net/'>3</a><a href='HTTPS://other.net/'>4</a>"
         "<a href='https:/'>5</a><a>6</a>",
         none},
        // "www." is not folded; ports play no part, so the last link is on the page's host.
        {"https://example.com/a",
         "<a href='https://www.example.com/' rel=nofollow>1</a><a href='http://example.org:8080/' rel='nofollow'>2</a>"
         "<a href='http://example.com:8080/'>3</a>",
         {"warning", "All 2 external links are nofollow; keep dofollow when citing authoritative sources to pass trust",
          "2 个外链全部 nofollow；引用权威来源时建议保留 dofollow 以传递信任"}},
        {"https://example.com/a", "<a href='https://other.net/' rel='noopener nofollow'>1</a><a href='https://other.net/'>2</a>",
         {"good", "1 of 2 external links use nofollow; attribute usage is reasonable", "2 个外链中 1 个 nofollow，属性使用合理"}},
        {"https://example.com/a", "<a href='https://other.net/' rel=NOFOLLOW>1</a>",
         {"good", "0 of 1 external links use nofollow; attribute usage is reasonable", "1 个外链中 0 个 nofollow，属性使用合理"}},
        // Without a page host every absolute link with a host is external.
        {"not a url", "<a href='https://example.com/' rel=nofollow>1</a>",
         {"warning", "All 1 external links are nofollow; keep dofollow when citing authoritative sources to pass trust",
          "1 个外链全部 nofollow；引用权威来源时建议保留 dofollow 以传递信任"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.links);
        Page p{c.links};
        p.url = c.url;
        expect_check(p, 17, c.want);
    }
}

TEST(AuditChecks, SchemaOrgMarkup) {
    const Outcome used{"good", "Schema.org markup is used", "已使用 Schema.org 标记"};
    expect_check(Page{"<script type='application/ld+json'>not json</script>"}, 18, used);
    expect_check(Page{"<div itemtype='https://schema.org/Product'></div>"}, 18, used);
    expect_check(Page{"<div itemscope></div>"}, 18, used);
    expect_check(Page{"<div itemprop=name></div>"}, 18,
                 {"warning", "Missing Schema.org structured markup", "缺少 Schema.org 结构化标记"});
}

TEST(AuditChecks, BreadcrumbNavigation) {
    const Outcome found{"good", "Breadcrumb navigation detected, improving structure and UX", "检测到面包屑导航，有利于结构化和用户体验"};
    const Outcome missing{"info", "No breadcrumb navigation detected, recommended to add", "未检测到面包屑导航，建议添加"};
    expect_check(Page{"<!DOCTYPE html><div class='site-breadcrumbs'></div>"}, 19, found);
    expect_check(Page{"<!DOCTYPE html><nav aria-label='Main breadcrumb trail'></nav>"}, 19, found);
    expect_check(Page{"<!DOCTYPE html><ol class=breadcrumb></ol>"}, 19, found);
    expect_check(Page{"<!DOCTYPE html><div class=Breadcrumb></div><nav aria-label=Breadcrumb></nav>"}, 19, missing);
    expect_check(Page{"<!DOCTYPE html><div id=breadcrumb></div>"}, 19, missing);
}
