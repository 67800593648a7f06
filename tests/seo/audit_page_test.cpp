// The audit's frame and checks 1 to 12.
#include <gtest/gtest.h>

#include "audit_fixture.hpp"

using namespace tessaloom;
using audit_test::expect_check;
using audit_test::Outcome;
using audit_test::Page;
using audit_test::repeat;

// Feeds small hand-built pages to the SEO audit and pins down the results, from the locale rule
// and JSON form to the thresholds of single checks. The AuditFrame tests look at the result list
// as a whole: language, order and size. The AuditChecks tests go through expect_check, which takes
// a check number counted from 1, audits the page once per language and compares status, score,
// status text and description. Title, description, URL and internal link count reach the audit as
// Page fields, not through the markup.
TEST(AuditFrame, OnlyEnUsIsEnglish) {
    // The match is exact: case, a trailing space, an underscore or a missing region each make it
    // something other than en-US, and all these values, the empty string included, fall back to
    // Chinese.
    for (const char* locale : {"en-us", "en", "", "zh-CN", "EN-US", "en-US ", "en_US"}) {
        EXPECT_FALSE(seo::is_english(locale)) << locale;
        const auto checks = audit_test::audit(Page{}, locale);
        ASSERT_EQ(checks.size(), 25u);
        EXPECT_EQ(checks[0].name, "① Title 标签") << locale;
        EXPECT_EQ(checks[10].status_text, "建议") << locale;
    }
    EXPECT_TRUE(seo::is_english("en-US"));
    // The caller passes both hints, Chinese before English, and the locale picks one. Status text
    // and description are taken as given, so they must already be in the right language.
    const auto c = seo::make_seo_check("en-US", "n", "good", "Good", 10, "d", "中文提示", "hint");
    EXPECT_EQ(dump_json(json(c)),
              R"({"name":"n","status":"good","status_text":"Good","score":10,"description":"d","fix_hint":"hint","examples":[]})");
    EXPECT_EQ(seo::make_seo_check("en", "n", "good", "Good", 10, "d", "中文提示", "hint").fix_hint, "中文提示");
}

// Pins the first entry as JSON, which also covers the fix hint that expect_check leaves out.
// Adjacent raw strings are joined into one, so the breaks between them add no newline or space.
TEST(AuditFrame, PageWithoutTitleInBothLanguages) {
    const auto en = audit_test::audit(Page{"<p>x</p>"}, "en-US");
    EXPECT_EQ(dump_json(json(en[0])),
              R"({"name":"① Title Tag","status":"error","status_text":"Critical","score":0,)"
              R"("description":"Missing <title> tag, severely impacts search ranking",)"
              R"("fix_hint":"Add a unique <title> in <head> containing the core keyword, 45-60 chars, no stuffing. )"
              R"(e.g.: <title>2024 Sneaker Buying Guide | Brand</title>","examples":[]})");
    const auto zh = audit_test::audit(Page{"<p>x</p>"}, "zh-CN");
    EXPECT_EQ(dump_json(json(zh[0])),
              R"({"name":"① Title 标签","status":"error","status_text":"严重缺失","score":0,)"
              R"("description":"页面缺少 <title> 标签，严重影响搜索引擎排名",)"
              R"("fix_hint":"在 <head> 中添加唯一且包含核心关键词的 <title>，长度 45-60 字符，避免堆砌。)"
              R"(示例：<title>2024 运动鞋选购指南 | 品牌名</title>","examples":[]})");
}

// Names, statuses and scores are checked in both languages, descriptions only in English. An empty
// page does not fail everywhere: checks 4, 10, 13 and 23 come out good.
TEST(AuditFrame, EmptyDocumentGivesAllTwentyFiveOutcomes) {
    const Page empty{"", "", "", ""};
    struct Row {
        const char* en_name;
        const char* zh_name;
        const char* status;
        const char* en;
    };
    // Row i belongs to check i + 1, and the other tests pick results by that position, so the
    // order is part of the expectation. The ratio row wants 0.0%, so an empty source must not end
    // in a division by zero.
    const Row rows[] = {
        {"① Title Tag", "① Title 标签", "error", "Missing <title> tag, severely impacts search ranking"},
        {"② Meta Description", "② Meta 描述", "error", "Missing Meta Description"},
        {"③ H1 Tag", "③ H1 标签", "error", "Page is missing an H1 tag"},
        {"④ Image Alt Attributes", "④ 图片 Alt 属性", "good", "No images on page, Alt attributes not required"},
        {"⑤ Canonical Tag", "⑤ Canonical 标签", "warning", "Missing Canonical tag, may cause duplicate content issues"},
        {"⑥ Structured Data", "⑥ 结构化数据", "warning", "Missing JSON-LD structured data"},
        {"⑦ Mobile Optimization", "⑦ 移动端优化", "error", "Missing Viewport setting, poor mobile experience"},
        {"⑧ Open Graph Tags", "⑧ Open Graph 标签", "warning", "Missing Open Graph tags, poor social sharing preview"},
        {"⑨ Internal Links", "⑨ 内链数量", "warning", "No internal links, hurting internal link equity passing"},
        {"⑩ URL Structure", "⑩ URL 结构", "good", "URL structure is reasonable"},
        {"⑪ Robots Meta", "⑪ Robots 元标签", "info", "Robots meta tag not set, search engines will use default behavior"},
        {"⑫ Semantic HTML5", "⑫ 语义化 HTML5", "warning", "Insufficient use of semantic HTML5 tags"},
        {"⑬ Lazy Loading", "⑬ 懒加载优化", "good", "No images on page, lazy loading not required"},
        {"⑭ Content Length", "⑭ 内容长度", "error", "Page body too short (0 chars), content is extremely thin"},
        {"⑮ Readability", "⑮ 可读性评分", "info", "Non-English content; readability score applies only to English pages"},
        {"⑯ Text/HTML Ratio", "⑯ 文本/HTML 比例", "warning", "Text/HTML ratio too low (0.0%), code may be too redundant"},
        {"⑰ External Link Attributes", "⑰ 外链属性", "info",
         "No external links; citing authoritative sources can boost content credibility"},
        {"⑱ Schema.org Markup", "⑱ Schema.org 标记", "warning", "Missing Schema.org structured markup"},
        {"⑲ Breadcrumb Navigation", "⑲ 面包屑导航", "info", "No breadcrumb navigation detected, recommended to add"},
        {"⑳ Language Declaration", "⑳ 语言声明", "warning", "Missing lang attribute declaration"},
        {"㉑ Search Box Schema", "㉑ 搜索框 Schema", "info", "SearchAction Schema not configured, hurting search box display"},
        {"㉒ Keyword Coverage", "㉒ 关键词覆盖", "info",
         "No target keywords set; add them in Settings > Keyword Coverage (one per line) to enable precise coverage checks"},
        {"㉓ Image Richness", "㉓ 配图丰富度", "good", "Short content without images, normal"},
        {"㉔ E-E-A-T Trust", "㉔ E-E-A-T 信任", "warning",
         "Missing E-E-A-T trust signals: no author, no publish/update date, no organization entity markup"},
        {"㉕ HTTP Security Headers", "㉕ HTTP 安全响应头", "warning",
         "6 missing: HSTS, Content-Security-Policy (CSP), X-Content-Type-Options, X-Frame-Options, Referrer-Policy, "
         "Permissions-Policy"},
    };
    const auto en = audit_test::audit(empty, "en-US");
    const auto zh = audit_test::audit(empty, "zh-CN");
    ASSERT_EQ(en.size(), 25u);
    ASSERT_EQ(zh.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        SCOPED_TRACE(rows[i].en_name);
        EXPECT_EQ(en[i].name, rows[i].en_name);
        EXPECT_EQ(zh[i].name, rows[i].zh_name);
        // The number matters for check 14, whose error band reads Severely insufficient instead of
        // Critical.
        audit_test::expect_status(en[i], rows[i].status, true, static_cast<int>(i + 1));
        audit_test::expect_status(zh[i], rows[i].status, false, static_cast<int>(i + 1));
        EXPECT_EQ(en[i].description, rows[i].en);
        EXPECT_TRUE(en[i].examples.empty());
    }
}

// Both limits are inclusive: 44 warns, 45 and 60 pass, 61 warns. The last case tells characters
// from bytes: 20 three-byte characters make 60 bytes in UTF-8, which would pass, but count as 20
// and are too short.
TEST(AuditChecks, TitleLengthInCharacters) {
    const struct {
        std::string title;
        Outcome want;
    } cases[] = {
        {"", {"error", "Missing <title> tag, severely impacts search ranking", "页面缺少 <title> 标签，严重影响搜索引擎排名"}},
        {repeat("t", 44), {"warning", "Title too short (44 chars), recommended 45-60", "标题过短 (44 字符)，建议 45-60 字符"}},
        {repeat("t", 45),
         {"good", "Title length is appropriate, helping search engines understand the page topic",
          "标题长度合理，有助于搜索引擎理解页面主题"}},
        {repeat("t", 60),
         {"good", "Title length is appropriate, helping search engines understand the page topic",
          "标题长度合理，有助于搜索引擎理解页面主题"}},
        {repeat("t", 61), {"warning", "Title too long (61 chars), recommended 45-60", "标题过长 (61 字符)，建议 45-60 字符"}},
        {repeat("标", 20), {"warning", "Title too short (20 chars), recommended 45-60", "标题过短 (20 字符)，建议 45-60 字符"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        expect_check(Page{"", c.title}, 1, c.want);
    }
}

// The limits 80 and 160 are inclusive. The 160 Chinese characters take 480 bytes in UTF-8 and
// would be too long if bytes were counted.
TEST(AuditChecks, DescriptionLengthInCharacters) {
    const Outcome good{"good", "Description length is appropriate and displays well in search results",
                       "描述长度合理，能很好地展示在搜索结果中"};
    const struct {
        std::string description;
        Outcome want;
    } cases[] = {
        {"", {"error", "Missing Meta Description", "缺少 Meta 描述标签"}},
        {repeat("d", 79), {"warning", "Description too short (79 chars), recommended 80-160", "描述过短 (79 字符)，建议 80-160 字符"}},
        {repeat("d", 80), good},
        {repeat("描", 160), good},
        {repeat("d", 161), {"warning", "Description too long (161 chars), recommended 80-160", "描述过长 (161 字符)，建议 80-160 字符"}},
    };
    for (const auto& c : cases) expect_check(Page{"", "", c.description}, 2, c.want);
}

TEST(AuditChecks, HeadingOne) {
    expect_check(Page{"<p>x</p>"}, 3, {"error", "Page is missing an H1 tag", "页面缺少 H1 标签"});
    expect_check(Page{"<h1>x</h1>"}, 3,
                 {"good", "H1 tag is used correctly, helping search engines understand page structure",
                  "H1 标签使用正确，有助于搜索引擎理解页面结构"});
    // Three h1 elements stand in the source but two are counted: nesting in a div makes no
    // difference, while template contents stay out.
    expect_check(Page{"<h1>a</h1><div><h1>b</h1></div><template><h1>c</h1></template>"}, 3,
                 {"warning", "Page has 2 H1 tags, recommended only 1 per page", "页面有 2 个 H1 标签，建议每个页面只使用 1 个"});
}

// An alt that is absent, empty or only white space counts as missing.
TEST(AuditChecks, ImageAltTextsAndExamples) {
    // Only the first image has a usable alt. The last has no src, so it adds to the count of 3 but
    // leaves just two sources to list.
    const Page four{"<img src='a.png' alt='Shoe'><img src='b.png' alt='  '><img src='c.png'><img alt=''>"};
    expect_check(four, 4, {"warning", "3/4 images are missing Alt attributes", "3/4 张图片缺少 Alt 属性"});
    // Index 3 is check 4. The parentheses around the expected vector keep the preprocessor from
    // taking the comma inside its braces as a macro argument separator.
    for (const char* locale : {"en-US", "zh-CN"})
        EXPECT_EQ(audit_test::audit(four, locale)[3].examples, (std::vector<std::string>{"b.png", "c.png"}));
    // A non-breaking space is white space too; the source is reported exactly as written.
    const Page nbsp{"<img src=' x.png ' alt='&nbsp;'><img src=y.png alt=ok>"};
    expect_check(nbsp, 4, {"warning", "1/2 images are missing Alt attributes", "1/2 张图片缺少 Alt 属性"});
    EXPECT_EQ(audit_test::audit(nbsp, "en-US")[3].examples, std::vector<std::string>{" x.png "});

    const Page all{"<img src=a.png alt=a><img src=b.png alt=b>"};
    expect_check(all, 4, {"good", "All images have Alt attributes", "所有图片都有 Alt 属性"});
    EXPECT_TRUE(audit_test::audit(all, "en-US")[3].examples.empty());
}

// These checks ask whether a tag is there, not whether its value is useful: a canonical link
// without href, a viewport without content and a robots tag saying noindex are good. The rel value
// must match as a whole, so "canonical next" fails, and the viewport name is matched with case.
TEST(AuditChecks, PresenceOfCanonicalViewportAndRobots) {
    const struct {
        int check;
        const char* html;
        Outcome want;
    } cases[] = {
        {5, "<link rel=canonical>", {"good", "Canonical tag is set, avoiding duplicate content issues", "已设置 Canonical 标签，避免重复内容问题"}},
        // rel is compared ignoring case in HTML documents.
        {5, "<link rel=Canonical href=/x>", {"good", "Canonical tag is set, avoiding duplicate content issues", "已设置 Canonical 标签，避免重复内容问题"}},
        {5, "<link rel='canonical next'>",
         {"warning", "Missing Canonical tag, may cause duplicate content issues", "缺少 Canonical 标签，可能导致重复内容问题"}},
        {7, "<meta name=viewport>", {"good", "Viewport is set, supports mobile adaptation", "已设置 Viewport，支持移动端适配"}},
        {7, "<meta name=Viewport content='width=device-width'>",
         {"error", "Missing Viewport setting, poor mobile experience", "缺少 Viewport 设置，移动端体验差"}},
        {11, "<meta name=robots content='noindex, nofollow'>", {"good", "Robots meta tag is set", "已设置 Robots meta 标签"}},
        {11, "<meta name=googlebot>",
         {"info", "Robots meta tag not set, search engines will use default behavior", "未设置 Robots meta 标签，搜索引擎将使用默认行为"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        // c.html is a plain pointer and two C strings cannot be added, so the doctype is made a
        // std::string first.
        expect_check(Page{std::string("<!DOCTYPE html>") + c.html}, c.check, c.want);
    }
}

// Types from several scripts run into one list in document order, and an @type array contributes
// each of its entries.
TEST(AuditChecks, StructuredDataTypes) {
    expect_check(Page{R"(<script type="application/ld+json">{"@type":"Article"}</script>)"
                      R"(<script type='application/ld+json'>{"@type":["Organization","WebSite"]}</script>)"},
                 6,
                 {"good", "JSON-LD structured data configured: Article, Organization, WebSite",
                  "已配置 JSON-LD 结构化数据: Article, Organization, WebSite"});
    // Article without quotes is not valid JSON. The script still counts as structured data, but
    // the description then names no types.
    expect_check(Page{R"(<script type="application/ld+json">{"@type": Article}</script>)"}, 6,
                 {"good", "JSON-LD structured data is configured", "已配置 JSON-LD 结构化数据"});
    expect_check(Page{R"(<script type="application/ld+json">   </script><script type="application/json">{}</script>)"}, 6,
                 {"warning", "Missing JSON-LD structured data", "缺少 JSON-LD 结构化数据"});
}

// Counts meta elements whose property starts with og:, repeats included. Four are enough for good,
// even if they are not the four that the warning recommends.
TEST(AuditChecks, OpenGraphTagsAreCountedEachTime) {
    const Outcome three{"warning", "Only 3 OG tags, recommended at least og:title/description/image/url",
                        "仅有 3 个 OG 标签，建议至少设置 og:title/description/image/url"};
    // Five tags, three counted: OG:x fails on its upper case, and og:image is given in name
    // instead of property.
    expect_check(Page{"<meta property=og:title><meta property=og:type><meta property=og:url><meta property=OG:x>"
                      "<meta name=og:image>"},
                 8, three);
    expect_check(Page{"<meta property=og:title><meta property=og:type><meta property=og:url><meta property=og:site_name>"}, 8,
                 {"good", "4 Open Graph tags set, good social sharing experience", "已设置 4 个 Open Graph 标签，社交分享效果良好"});
    expect_check(Page{repeat("<meta property=og:image content=x.png>", 4)}, 8,
                 {"good", "4 Open Graph tags set, good social sharing experience", "已设置 4 个 Open Graph 标签，社交分享效果良好"});
}

// The count comes from the internal_links field, since the markup here is empty. Zero warns and 3
// is good.
TEST(AuditChecks, InternalLinkCount) {
    Page p;
    expect_check(p, 9, {"warning", "No internal links, hurting internal link equity passing", "页面无内链，不利于站内权重传递"});
    p.internal_links = 3;
    expect_check(p, 9, {"good", "3 internal links, helping internal link equity passing", "有 3 个内链，有利于站内权重传递"});
}

// A question mark anywhere gives the query warning, even after a # where it belongs to the
// fragment. Otherwise the path length decides, with 75 still allowed: a slash and 74 letters pass,
// a slash and 75 make 76 and warn. Scheme and host are not counted, or the passing case would come
// to 94.
TEST(AuditChecks, UrlStructure) {
    const Outcome query{"warning", "URL contains query parameters, static URL recommended", "URL 包含查询参数，建议使用静态 URL"};
    const Outcome good{"good", "URL structure is reasonable", "URL 结构合理"};
    const std::string host = "https://example.com";
    // In the é case each é is two bytes in UTF-8, and each byte becomes three characters such as
    // %C3. That makes 6 per é, 150 for 25, and 151 with the slash.
    const struct {
        std::string url;
        Outcome want;
    } cases[] = {
        {host + "/a?b=1", query},
        {host + "/a#frag?x", query},
        {host + "/" + repeat("p", 75), {"warning", "URL path is too long (76 chars), recommended within 75 chars",
                                        "URL 路径偏长 (76 字符)，建议控制在 75 字符以内"}},
        {host + "/" + repeat("p", 74), good},
        // A browser percent-encodes non-ASCII: 25 × "é" is 150 characters of path.
        {host + "/" + repeat("é", 25), {"warning", "URL path is too long (151 chars), recommended within 75 chars",
                                        "URL 路径偏长 (151 字符)，建议控制在 75 字符以内"}},
        // Not an absolute URL: the whole text is measured.
        {"/news/item", good},
        {"/" + repeat("n", 75), {"warning", "URL path is too long (76 chars), recommended within 75 chars",
                                 "URL 路径偏长 (76 字符)，建议控制在 75 字符以内"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Page p;
        p.url = c.url;
        expect_check(p, 10, c.want);
    }
}

// One element is too few and two are enough, whether they are nested, repeated or empty.
TEST(AuditChecks, SemanticElementsAreCountedNotKinds) {
    expect_check(Page{"<main>x</main>"}, 12, {"warning", "Insufficient use of semantic HTML5 tags", "语义化 HTML5 标签使用不足"});
    expect_check(Page{"<header></header><footer></footer>"}, 12,
                 {"good", "2 semantic HTML5 tags used", "使用了 2 个语义化 HTML5 标签"});
    // Two sections, one article and one nav give 4, though there are just three kinds.
    expect_check(Page{"<section><section><article></article></section></section><nav></nav>"}, 12,
                 {"good", "4 semantic HTML5 tags used", "使用了 4 个语义化 HTML5 标签"});
}
