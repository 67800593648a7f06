/*
 * Checks two ways of looking at keywords in a page. The first cuts text into words, counts them
 * over one page or several and ranks them, with flags for title, h1 and meta; the tests go from
 * the tokenizer through section texts to the ranked rows. The second looks for one given keyword
 * in eight regions of a page and turns the hits into a weighted score, a level and a health grade.
 * Its score test builds pages from a set of switches, so that each expected score can be added up
 * from the regions switched on.
 */
#include "seo/keyword_stats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seo = tessaloom::seo;
using tessaloom::KeywordDensity;
using Words = std::vector<std::string>;

namespace {

// Keeps the order of the rows, so comparing with a list checks the ranking as well as the
// selection.
Words keywords_of(const std::vector<KeywordDensity>& rows) {
    Words out;
    for (const auto& r : rows) out.push_back(r.keyword);
    return out;
}

}  // namespace

TEST(KeywordStats, Tokenizer) {
    const struct {
        std::string text;
        Words words;
    } cases[] = {
        {"Hello, World;foo:bar", {"hello", "world", "foo", "bar"}},
        {"a b c 1", {}},
        {"U.S.A. end!", {"u.s.a.", "end!"}},
        {"数据分析，工具。", {"数据分析", "工具"}},
        {",;: 。，\t\n", {}},
        {"foo\u00A0bar\u3000baz\u2009qux", {"foo", "bar", "baz", "qux"}},  // Unicode white space
        {"ÉCOLE Straße ΟΔΟΣ", {"école", "straße", "οδος"}},               // full case mapping, final sigma
        {"\u0130 \u212A", {"i\u0307"}},  // İ lower-cases to two characters; the Kelvin sign to one byte
        {"字", {"字"}},                   // one CJK character is three bytes: kept
        {"state-of-the-art (SEO)", {"state-of-the-art", "(seo)"}},
    };
    // Only white space and the commas, semicolons, colons and full stops of the cases split words;
    // "!", "-", "(" and the ASCII full stop stay in them. A word of one byte is dropped, measured
    // after lower-casing: the Kelvin sign takes three bytes in UTF-8 but becomes "k" and goes.
    for (const auto& c : cases) EXPECT_EQ(seo::tokenize_words(c.text), c.words) << c.text;
}

TEST(KeywordStats, SectionText) {
    // Neighbouring text nodes join with nothing between them, script contents included.
    const std::string page = "<body><b>Hel</b>lo <p>one</p><p>two</p> <script>var x;</script></body>";
    // The two paragraphs touch inside the body, which gives "onetwo"; the space after them keeps
    // "var" apart, and the "x" of the script is too short to count.
    EXPECT_EQ(seo::section_text(page, "body").words, (Words{"hello", "onetwo", "var"}));
    const auto paragraphs = seo::section_text(page, "p");
    // Here each paragraph is a match of its own, and matches are joined by a space, so the same
    // text gives two words.
    EXPECT_EQ(paragraphs.text, "one two");
    EXPECT_EQ(seo::section_text(page, "h9").text, "");
    // A selector that can't be parsed gives an empty result, just like one that matches nothing,
    // and does not throw.
    const auto bad = seo::section_text(page, "p[");
    EXPECT_EQ(bad.text, "");
    EXPECT_TRUE(bad.words.empty());
}

TEST(KeywordStats, AnalyzeKeywordsAcrossPages) {
    const std::vector<std::string> pages = {
        "<body>beta alpha alpha gamma</body>",
        "<body>beta alpha delta</body>",
        "<title>not counted</title><p>beta gamma</p>",  // the parser supplies the body
    };
    // The pages hold 4, 3 and 2 words, 9 in all. "alpha" occurs 2 + 1 times and "beta" once in
    // each page, so both reach the minimum of 3; "gamma" with 2 and "delta" with 1 do not. With a
    // minimum of 0, further down, they follow in order of their counts.
    const auto rows = seo::analyze_keywords(pages, 3);
    ASSERT_EQ(keywords_of(rows), (Words{"alpha", "beta"}));  // equal counts come by word
    EXPECT_EQ(rows[0].frequency, 3u);
    EXPECT_DOUBLE_EQ(rows[0].density, 3.0 / 9.0 * 100.0);  // the total counts every word
    EXPECT_DOUBLE_EQ(rows[0].tf_idf, 3.0 / 9.0);
    EXPECT_FALSE(rows[0].in_title || rows[0].in_h1 || rows[0].in_meta);

    EXPECT_EQ(keywords_of(seo::analyze_keywords(pages, 0)), (Words{"alpha", "beta", "gamma", "delta"}));
    EXPECT_TRUE(seo::analyze_keywords({}, 0).empty());
}

TEST(KeywordStats, ExtractKeywordsFlags) {
    const std::string page =
        "<html><head><title>Guide</title> <script>tips;</script>"
        "<meta name='Description' content='The ART of Crawling'></head>"
        "<body><h1>Smart tips</h1> <p>tips tips guide crawling art art only</p></body></html>";
    const auto rows = seo::extract_keywords(page, 50);
    // The body has 9 words: "tips" three times, "art" twice, the rest once. Rank goes by count and
    // then by word, not by tf_idf: "guide" is flagged as in the title and still comes after
    // "crawling".
    ASSERT_EQ(keywords_of(rows), (Words{"tips", "art", "crawling", "guide", "only", "smart"}));
    const double total = 9.0;
    const auto& tips = rows[0];  // also inside a script of the head
    EXPECT_TRUE(tips.in_title);
    EXPECT_TRUE(tips.in_h1);
    EXPECT_FALSE(tips.in_meta);
    EXPECT_EQ(tips.frequency, 3u);
    // The share 3/9 is multiplied by 3 for the title flag. "art" below has the h1 and meta flags
    // but not that one, and keeps its plain 2/9.
    EXPECT_DOUBLE_EQ(tips.tf_idf, 3.0 / total * 3.0);
    EXPECT_DOUBLE_EQ(tips.density, 3.0 / total * 100.0);
    const auto& art = rows[1];  // a substring of "smart tips"
    EXPECT_FALSE(art.in_title);
    EXPECT_TRUE(art.in_h1);
    EXPECT_TRUE(art.in_meta);
    EXPECT_DOUBLE_EQ(art.tf_idf, 2.0 / total);
    EXPECT_TRUE(rows[3].in_title);  // guide

    // The second argument is a limit on the rows, applied after ranking. Its 0 gives no rows,
    // whereas 0 in analyze_keywords, a minimum count, lets every word in.
    EXPECT_EQ(keywords_of(seo::extract_keywords(page, 2)), (Words{"tips", "art"}));
    EXPECT_TRUE(seo::extract_keywords(page, 0).empty());
    EXPECT_TRUE(seo::extract_keywords("", 50).empty());
}

namespace {

// A page with the keyword "seo" in the chosen sections and filler text elsewhere; its meta names are
// capitalised as many sites write them, which HTML reads as the same names.
struct Placement {
    // The order matters: designated initialisers must follow it.
    bool title = false, meta_keywords = false, description = false, h1 = false, h2 = false, h3 = false,
         body = false, article = false;
};

// The switched regions hold "SEO" in capitals while the test asks for "seo", so each hit also
// relies on case being ignored. The article element is present only when switched on, since its
// filler would be part of the body as well.
std::string page_with(const Placement& p) {
    const auto w = [](bool in) { return std::string(in ? "SEO" : "filler"); };
    return "<html><head><title>" + w(p.title) + "</title><meta name='Keywords' content='" + w(p.meta_keywords) +
           "'><meta name='DESCRIPTION' content='" + w(p.description) + "'></head><body><h1>" + w(p.h1) +
           "</h1><h2>" + w(p.h2) + "</h2><h3>" + w(p.h3) + "</h3><p>" + w(p.body) + "</p>" +
           (p.article ? "<article>seo</article>" : "") + "</body></html>";
}

}  // namespace

TEST(KeywordPlacement, ScoresLevelsAndHealth) {
    const struct {
        Placement where;
        unsigned weighted;
        const char* level;
        const char* health;
        unsigned hits, rate;
    } cases[] = {
        {{}, 0, "D", "差", 0, 0},
        {{.title = true}, 20, "D", "差", 1, 12},
        {{.h1 = true}, 25, "D", "差", 2, 25},                      // a heading is body text too
        {{.article = true}, 15, "D", "差", 2, 25},                 // body and tags
        {{.title = true, .description = true, .h1 = true}, 60, "C", "中", 4, 50},
        {{.title = true, .meta_keywords = true, .body = true}, 45, "D", "差", 3, 37},
        {{.title = true, .meta_keywords = true, .description = true}, 50, "C", "中", 3, 37},
        {{.title = true, .meta_keywords = true, .description = true, .h2 = true}, 70, "B", "中", 5, 62},
        {{.title = true, .meta_keywords = true, .description = true, .h1 = true}, 75, "B", "优", 5, 62},
        {{.title = true, .meta_keywords = true, .description = true, .h1 = true, .h2 = true}, 85, "B", "优", 6, 75},
        {{.title = true, .meta_keywords = true, .description = true, .h1 = true, .h2 = true, .article = true},
         90, "A", "优", 7, 87},
        {{true, true, true, true, true, true, true, true}, 100, "A", "优", 8, 100},
    };
    // The weights are 20 for the title, 15 each for meta keywords, description and h1, 10 each for
    // h2, h3 and body, and 5 for tags. Title, description and h1 give 20 + 15 + 15, plus 10
    // because the h1 is in the body: 60 with 4 hits. The rate is hits out of 8, rounded down: 3
    // hits are 37.5 and give 37. Level and health have separate limits, so 75 is level B but
    // already the best health.
    for (const auto& c : cases) {
        const auto r = seo::analyze_keyword_in_page(page_with(c.where), "seo", "");
        EXPECT_EQ(r.weighted_score, c.weighted) << c.weighted;
        EXPECT_EQ(r.score, c.weighted);
        EXPECT_EQ(r.level, c.level) << c.weighted;
        EXPECT_EQ(r.health, c.health) << c.weighted;
        EXPECT_EQ(r.hit_count, c.hits) << c.weighted;
        EXPECT_EQ(r.match_rate, c.rate) << c.weighted;
        EXPECT_EQ(r.matches.size(), 8u);
    }
}

TEST(KeywordPlacement, MatchingRules) {
    const std::string page =
        "<title> Smart SEO </title><body><p><b>da</b>ta one</p> <section>two</section><footer>three</footer></body>";
    // The index follows the fixed order of the regions: 0 is the title, 6 the body, 7 the tags.
    const auto contained = [&](std::string_view keyword, std::size_t section) {
        return seo::analyze_keyword_in_page(page, keyword, "").matches[section].contained;
    };
    EXPECT_TRUE(contained("Art", 0));       // case and word boundaries ignored
    EXPECT_TRUE(contained("data", 6));      // text split by markup inside one element
    EXPECT_TRUE(contained("two three", 7)); // texts of two elements are joined by a space
    EXPECT_FALSE(contained("twothree", 7));
    EXPECT_TRUE(contained("smart ", 0));    // not trimmed: a space must follow
    EXPECT_FALSE(contained("seo ", 6));

    // An empty keyword counts as found nowhere, although a plain substring search would find it in
    // every region. The texts of the regions are still filled in.
    const auto r = seo::analyze_keyword_in_page(page, "", "https://h/");
    EXPECT_EQ(r.hit_count, 0);
    EXPECT_EQ(r.title, "Smart SEO");
    // The body is read as one element, so its section and footer run together; the tags region
    // reads them as two elements and puts a space between.
    EXPECT_EQ(r.body, "data one twothree");
    EXPECT_EQ(r.tags, "two three");
    EXPECT_EQ(tessaloom::dump_json(tessaloom::json(r)),
              R"j({"keyword":"","url":"https://h/","title":"Smart SEO","metaKeywords":"","description":"",)j"
              R"j("h1":"","h2":"","h3":"","body":"data one twothree","tags":"two three","score":0,"level":"D",)j"
              R"j("matches":[{"region":"标题 (Title)","contained":false,"weight":20},)j"
              R"j({"region":"Meta Keywords","contained":false,"weight":15},)j"
              R"j({"region":"描述 (Description)","contained":false,"weight":15},)j"
              R"j({"region":"H1 主标题","contained":false,"weight":15},)j"
              R"j({"region":"H2 子标题","contained":false,"weight":10},)j"
              R"j({"region":"H3 子标题","contained":false,"weight":10},)j"
              R"j({"region":"正文 (Body)","contained":false,"weight":10},)j"
              R"j({"region":"Tags / 语义标签","contained":false,"weight":5}],)j"
              R"j("hitCount":0,"weightedScore":0,"matchRate":0,"health":"差","suggestion":""})j");
}
