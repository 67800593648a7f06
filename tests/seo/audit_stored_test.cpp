// A crawl stores each page's audit as findings and makes the texts when the page is read, in the
// reader's language: they must be exactly what the audit says directly in that language.
#include <gtest/gtest.h>

#include <string>

#include "audit_fixture.hpp"
#include "html/document.hpp"
#include "seo/audit.hpp"
#include "seo/visible_text.hpp"

using namespace tessaloom;
using audit_test::Page;
using audit_test::repeat;

namespace {

// The audit as a crawl stores it.
std::string stored(const Page& p) {
    // The audit gets no locale here, so what is stored can't depend on a language. The body text
    // is derived from the same parsed document, while title, description and address come from the
    // fixture and need not match the markup.
    const auto doc = html::Document::parse(p.html);
    std::string out;
    append_json(out, seo::run_audit(doc, seo::visible_body_text(doc), p.title, p.description, p.url, p.html,
                                    p.internal_links, p.headers, p.keywords));
    return out;
}

// The reference result: the audit run with its texts written in `locale` at once, with no stored
// form in between.
std::string direct(const Page& p, std::string_view locale) {
    std::string out;
    append_json(out, audit_test::audit(p, locale));
    return out;
}

// The second half of the round trip: takes what stored() wrote, or a text made up by a test, and
// writes the audit as shown in `locale`.
std::string read(std::string_view stored_text, std::string_view locale) {
    std::string out;
    seo::append_stored_audit_json(out, stored_text, locale);
    return out;
}

// Pages shaped like real ones, between them reaching most verdicts of every check: the values
// named in the texts (counts, ratios, scores, type lists, header lists, counts named in the other
// order in Chinese) and the examples with quotes and non-ASCII addresses.
std::vector<Page> pages() {
    std::vector<Page> out;

    // Mostly favourable page. The keywords mix hits and a miss: "trail running" matches the title
    // and the h1 only if case is ignored, and "carbon plate" stands nowhere on the page.
    Page article;
    article.title = "Trail Running Shoes 2024: A Buyer's Guide & Review";
    article.description = repeat("Everything about grip, drop & cushioning for trail runners. ", 2);
    article.url = "https://shop.example/guides/trail-running-shoes";
    article.internal_links = 14;
    article.headers = {{"strict-transport-security", "max-age=1"}, {"x-frame-options", "DENY"}};
    article.keywords = {"trail running", "Shoes", "carbon plate"};
    // The three images differ on purpose: the first has no alt and a quote in its address, the
    // second has an alt, the third has an alt of one space and a non-ASCII path. The links
    // likewise cover a plain external one, a nofollow one and one to the page's own host.
    article.html =
        R"(<!doctype html><html lang="en"><head><title>x</title>
<meta name="viewport" content="width=device-width"><link rel="canonical" href="https://shop.example/guides/trail-running-shoes">
<meta property="og:title" content="t"><meta property="og:description" content="d"><meta property="og:image" content="i"><meta property="og:url" content="u">
<meta name="author" content="Ann">
<script type="application/ld+json">{"@context":"https://schema.org","@type":["Article","NewsArticle"]}</script>
<script type="application/ld+json">{"@context":"https://schema.org","@type":"WebSite","potentialAction":{"@type":"SearchAction","target":"/?q={search_term_string}"}}</script>
</head><body><header>Shop</header><nav aria-label="breadcrumb"><a href="/">Home</a></nav><main><article>
<h1>Trail running shoes</h1><time datetime="2024-05-01">May</time>
<img src="/img/a &quot;front&quot;.jpg"><img src="/img/b.jpg" alt="side" loading="lazy"><img src="/图片/c.png" alt=" ">
<p>)" + repeat("Trail shoes need grip. The outsole matters a lot on wet rock, and the upper must drain well. ", 40) +
        R"(</p><a href="https://ref.example/study">study</a><a rel="nofollow" href="https://ads.example/">ad</a>
<a href="https://shop.example/other">same host</a></article></main><footer>f</footer></body></html>)";
    out.push_back(article);

    // Opposite of the article in many points: empty description, two h1 elements, no lang or
    // viewport, nofollow on both external links, and structured data as itemscope attributes
    // instead of JSON-LD.
    Page chinese;
    chinese.title = "跑鞋选购";
    chinese.description = "";
    chinese.url = "https://shop.example/搜索?q=跑鞋";
    chinese.keywords = {"越野跑"};
    chinese.html = "<html><head><title>跑鞋选购</title></head><body><h1>跑鞋选购</h1><h1>第二个标题</h1><p>" +
                   repeat("越野跑鞋需要良好的抓地力，鞋底花纹决定了湿滑岩石上的表现。", 30) +
                   R"(</p><a rel="nofollow" href="https://ads.example/1">a</a><a rel="nofollow sponsored" href="https://ads.example/2">b</a>
<div itemscope itemtype="https://schema.org/Product"></div></body></html>)";
    out.push_back(chinese);

    // Values that run long: the repeated title comes to 85 characters and the description to 170.
    // All six headers are sent, and the markup has no h1 and no title element, so the title is
    // known only from the field.
    Page dense;
    dense.title = repeat("Long title words ", 5);
    dense.description = repeat("d", 170);
    dense.url = "https://x.example/" + repeat("very-long-path-segment/", 5);
    dense.headers = {{"strict-transport-security", "1"}, {"content-security-policy", "default-src 'self'"},
                     {"x-content-type-options", "nosniff"}, {"x-frame-options", "DENY"},
                     {"referrer-policy", "no-referrer"}, {"permissions-policy", "camera=()"}};
    // Long words in sentences without a full stop, to drive the text measures to their far end.
    dense.html = R"(<html lang="en"><body><section>s</section><p>)" +
                 repeat("Notwithstanding extraordinarily complicated institutional considerations, "
                        "organisations systematically underestimate interdependencies ",
                        30) +
                 R"(</p><img src="a.png" alt="a"><img src="b.png" alt="b"></body></html>)";
    out.push_back(dense);

    // The smallest inputs: a page with nothing at all, then a fragment whose address has no scheme
    // or host.
    out.push_back(Page{"", "", "", ""});
    out.push_back(Page{"<p>short</p>", "Short", "tiny", "page.html"});
    return out;
}

}  // namespace

TEST(AuditStoredForm, TextsMadeOnReadingAreExactlyTheDirectOnesInBothLanguages) {
    for (const Page& page : pages()) {
        // Stored once per page, outside the locale loop: the same findings have to serve each of
        // the four locales. "en" and "" check that a short or empty locale resolves the same way
        // on both paths.
        const std::string findings = stored(page);
        for (const char* locale : {"en-US", "zh-CN", "en", ""}) {
            const std::string want = direct(page, locale);
            ASSERT_EQ(read(findings, locale), want) << page.url << " " << locale << "\n" << findings;
        }
        // The stored form names no text of the audit's own: it is far smaller than either language.
        EXPECT_LT(findings.size() * 4, direct(page, "en-US").size()) << findings;
    }
}

TEST(AuditStoredForm, FindingsKeepTheirValuesAndExamplesThroughTheStoredText) {
    // The values are strings in memory. Those chosen here test when a string may be stored as a
    // bare number: "2" may, but "007" as a number would come back as "7", and "-0" and "12.5" are
    // kept as strings too.
    const std::vector<AuditFinding> findings = {
        {1, 3, {}, {}},
        {4, 2, {"2", "3"}, {"/img/a \"front\".jpg", "/图片/c.png"}},
        {15, 2, {"-0"}, {}},
        {16, 1, {"12.5"}, {}},
        {25, 1, {"HSTS", "Referrer-Policy"}, {}},
        {6, 2, {"007"}, {}},
    };
    std::string text;
    append_json(text, findings);
    // Lists that are empty at the end of a finding are left out, so the first one is just [1,3].
    EXPECT_EQ(text, R"([[1,3],[4,2,[2,3],["/img/a \"front\".jpg","/图片/c.png"]],[15,2,["-0"]],[16,1,["12.5"]],)"
                    R"([25,1,["HSTS","Referrer-Policy"]],[6,2,["007"]]])");
    // Reading has to undo both savings: the bare 2 becomes the string "2" again and the absent
    // lists become empty ones.
    EXPECT_EQ(read_audit_findings(text), findings);
    // The direct writer and the conversion through a json value must agree to the byte.
    EXPECT_EQ(dump_json(json(findings)), text);
}

TEST(AuditStoredForm, AuditsStoredAsTextsReadAsTheyAreAndDamagedFindingsAsNone) {
    const std::string texts =
        R"([{"name":"① Title 标签","status":"good","status_text":"良好","score":10,"description":"d","fix_hint":"","examples":[]}])";
    for (const char* locale : {"en-US", "zh-CN"}) {
        // The text is passed through unchanged in either locale, so its Chinese status stays
        // Chinese for an English reader. The next case shows that white space before the first
        // object must not hide which form it is, and that it is kept.
        EXPECT_EQ(read(texts, locale), texts);
        EXPECT_EQ(read(" [ {\"name\":\"x\"}]", locale), " [ {\"name\":\"x\"}]");
        EXPECT_EQ(read("[]", locale), "[]");
        EXPECT_EQ(read("", locale), "");
        // One malformed part discards the whole list: an unclosed array, a verdict given as a
        // string, check number 300, an object as a value, a number as an example, and a stray 7
        // after a well-formed finding.
        for (const char* damaged : {"[[1]", "[[1,\"3\"]]", "[[300,0]]", "[[1,0,[{}]]]", "[[1,0,[],[5]]]", "[[1,0],7]"})
            EXPECT_EQ(read(damaged, locale), "[]") << damaged;
    }
    // A finding of a check or verdict this version does not know is left out; the rest are shown.
    const std::string mixed = read("[[99,0],[1,42],[3,0]]", "en-US");
    // Unlike the damaged cases, [99,0] and [1,42] have the right shape, so each is skipped alone
    // and [3,0] survives.
    EXPECT_EQ(json::parse(mixed).size(), 1u);
    EXPECT_EQ(json::parse(mixed)[0]["name"], "③ H1 Tag");
}
