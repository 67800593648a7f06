/*
 * Checks the analysis of a whole page from its HTML, address and locale: title, description, word
 * and character counts, headings, links, images, script and style files, and the list of audit
 * checks with its score. Most tests parse a small page written to hold the edge cases of one group
 * of fields and compare the result field by field. The internal link count is not compared as a
 * field but read from the text of its audit check. The score is also tested alone, on lists of
 * made-up statuses.
 */
#include "seo/page_analysis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seo = tessaloom::seo;
using tessaloom::PageAnalysisResult;
using tessaloom::SeoCheck;

namespace {

// Works for any list whose items have a `url`, and keeps order and duplicates, so the tests see
// both.
std::vector<std::string> urls_of(const auto& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.url);
    return out;
}

// Found by position, so it depends on the order of the audit's checks; at() throws if the list is
// shorter.
const SeoCheck& internal_link_check(const PageAnalysisResult& r) { return r.seo_results.at(8); }

}  // namespace

TEST(PageAnalysis, EmptyPage) {
    const auto r = seo::analyze_page("", "https://h/", "en-US");
    EXPECT_EQ(r.url, "https://h/");
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.meta_description, "");
    EXPECT_EQ(r.word_count, 0u);
    EXPECT_EQ(r.char_count, 0u);
    EXPECT_TRUE(r.heading_count.empty());
    EXPECT_TRUE(r.external_links.empty() && r.images.empty() && r.js_files.empty() && r.css_files.empty());
    EXPECT_EQ(r.status_code, 0);
    // An empty page still gets the full list of checks, so positions in it hold for any page.
    ASSERT_EQ(r.seo_results.size(), 25u);
    EXPECT_EQ(r.seo_score, seo::audit_score(r.seo_results));
    EXPECT_EQ(internal_link_check(r).status, "warning");
}

TEST(PageAnalysis, TitleDescriptionAndCounts) {
    const std::string html =
        "<html><head><title> One </title><title>Two </title>"
        "<meta property='og:description' content=''><meta name='description' content='later'>"
        "<style>p{}</style></head><body><p>alpha</p><p>beta</p> gamma\u00A0é 中文</body></html>";
    const auto r = seo::analyze_page(html, "u", "zh-CN");
    EXPECT_EQ(r.title, "One Two");  // joined, then trimmed as a whole
    EXPECT_EQ(r.meta_description, "");  // the first element with a content attribute decides
    // Document text: " One Two p{}alphabeta gamma\u00A0é 中文": white-space runs split words.
    EXPECT_EQ(r.word_count, 6u);
    // Counted in code points, not bytes: "é" and the no-break space count once each, and so does
    // the space at the start, which trimming removes from the title only.
    EXPECT_EQ(r.char_count, std::u32string(U" One Two p{}alphabeta gamma\u00A0é 中文").size());

    // The first element has no content attribute and is passed over, so the og one decides. Its
    // value keeps its spaces, unlike the title.
    const auto og_first = seo::analyze_page(
        "<meta name='description'><meta property='og:description' content=' og text '>"
        "<meta name='description' content='plain'>",
        "u", "en-US");
    EXPECT_EQ(og_first.meta_description, " og text ");
    EXPECT_EQ(seo::analyze_page("<meta name='DESCRIPTION' content='caps'>", "u", "en-US").meta_description, "caps");
}

TEST(PageAnalysis, HeadingsLinksAndResources) {
    const std::string html =
        "<h2>a</h2><h2>b</h2><h4>c</h4>"
        "<a href='https://x.test/'> Ext \n</a><a href='https://x.test/'>again</a><a href='//cdn.test/x'></a>"
        "<a href='http'>bare</a><a href='HTTP://UPPER.test/'></a><a href='ftp://f/'></a><a href='/in'></a>"
        "<a href='/in'></a><a href=''></a><a>no href</a>"
        "<img src='a.png' alt='A'><img src='b.png'><img alt='no src'>"
        "<script src='/app.js'></script><script>inline()</script>"
        "<link rel='Stylesheet preload' href='/s.css'><link rel='preload' as='style' href='/p.css'>"
        "<link rel='stylesheet'>";
    const auto r = seo::analyze_page(html, "https://h/", "en-US");
    // Levels without a heading are left out instead of being listed with 0, so h4 is the second
    // entry.
    ASSERT_EQ(r.heading_count.size(), 2u);
    EXPECT_EQ(r.heading_count[0].level, 2);
    EXPECT_EQ(r.heading_count[0].count, 2u);
    EXPECT_EQ(r.heading_count[1].level, 4);

    // Every anchor with an href counts, the empty one and repeats included; only the one without
    // href is left out.
    EXPECT_EQ(r.link_count, 9u);
    EXPECT_EQ(urls_of(r.external_links),
              (std::vector<std::string>{"https://x.test/", "https://x.test/", "//cdn.test/x", "http"}));
    EXPECT_EQ(r.external_links[0].text, "Ext");
    // Internal: "HTTP://UPPER.test/", "ftp://f/", "/in" (twice) and "": four distinct.
    EXPECT_EQ(internal_link_check(r).description, "4 internal links, helping internal link equity passing");

    EXPECT_EQ(r.image_count, 2u);
    // For an image, `size` carries the alt text, and is empty when there is none.
    EXPECT_EQ(r.images[0].size, "A");
    EXPECT_EQ(r.images[1].size, "");
    EXPECT_EQ(urls_of(r.js_files), (std::vector<std::string>{"/app.js"}));
    EXPECT_EQ(r.js_files[0].size, std::nullopt);
    // `rel` is read as a list of words without regard to case, so "Stylesheet preload" counts. A
    // preload alone does not, nor does a stylesheet without href.
    EXPECT_EQ(urls_of(r.css_files), (std::vector<std::string>{"/s.css"}));
}

TEST(PageAnalysis, ScoreFromStatuses) {
    const auto checks = [](int errors, int warnings, int others) {
        std::vector<SeoCheck> out;
        for (int i = 0; i < errors; ++i) out.push_back({.status = "error"});
        for (int i = 0; i < warnings; ++i) out.push_back({.status = "warning"});
        for (int i = 0; i < others; ++i) out.push_back({.status = i % 2 ? "good" : "info"});
        return out;
    };
    // The figures fit 10 points off per error and 5 per warning: 100 - 30 - 20 = 50, and 100 - 80
    // - 25 falls below zero and is held at 0. "good" and "info" cost nothing. An empty list scores
    // 0, not 100.
    EXPECT_EQ(seo::audit_score(checks(3, 4, 18)), 50);
    EXPECT_EQ(seo::audit_score(checks(8, 5, 12)), 0);
    EXPECT_EQ(seo::audit_score(checks(0, 0, 25)), 100);
    EXPECT_EQ(seo::audit_score({}), 0);
}

// A hostile page nests 20,000 divs: the analysis still reads everything the page holds.
TEST(PageAnalysis, DeeplyNestedPage) {
    std::string html = "<!DOCTYPE html><title>Deep</title><body>";
    // A walk that calls itself for each level would need 20,000 nested calls here and could
    // exhaust the stack.
    for (int i = 0; i < 20000; ++i) html += "<div>";
    html += "<h1>Bottom</h1><p>two words <a href='https://x.test/'>out</a><img src='a.png' alt='A'></p>";
    for (int i = 0; i < 20000; ++i) html += "</div>";
    html += "<p>after</p>";
    const auto r = seo::analyze_page(html, "https://h/", "en-US");
    EXPECT_EQ(r.title, "Deep");
    ASSERT_EQ(r.heading_count.size(), 1u);
    EXPECT_EQ(r.heading_count[0].level, 1);
    EXPECT_EQ(urls_of(r.external_links), std::vector<std::string>{"https://x.test/"});
    EXPECT_EQ(r.image_count, 1u);
    EXPECT_EQ(r.word_count, 3u);  // the document text "DeepBottomtwo words outafter"
}
