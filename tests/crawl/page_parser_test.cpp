#include "crawl/page_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/document.hpp"
#include "seo/audit.hpp"

namespace crawl = tessaloom::crawl;
using Links = std::vector<std::string>;

namespace {

const std::string kRoot = "https://host.test";
const std::string kTwin = "https://www.host.test";

crawl::ParsedPage parse(const std::string& html, const std::string& page_url = "https://host.test/dir/page",
                        const tessaloom::net::Headers& headers = {}) {
    return crawl::parse_page(html, page_url, page_url + "?final", 200, "text/html", headers, kRoot, kTwin, {});
}

}  // namespace

TEST(PageParser, EmptyPage) {
    const auto page = parse("");
    const auto& r = page.record;
    EXPECT_EQ(r.url, "https://host.test/dir/page?final");
    EXPECT_EQ(r.status_code, 200);
    EXPECT_EQ(r.content_type, "text/html");
    for (const std::string* text : {&r.title, &r.keywords, &r.meta_description, &r.h1, &r.h2, &r.h3, &r.parent_url})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(r.seo_audit.size(), 25u);
    EXPECT_EQ(r.page_size, 0);
    EXPECT_EQ(r.word_count, 0);
    EXPECT_TRUE(page.follow_links().empty());
}

TEST(PageParser, TextsStayAsWritten) {
    const auto r = parse(
        "<title>  Home  </title><title>second</title>"
        "<meta name='description'><meta name='description' content='later'>"
        "<meta name='keywords' content=' a, b '>"
        "<h1>Welcome</h1><h1> News </h1><h1></h1><h2>Sub<b>head</b></h2>")
                       .record;
    EXPECT_EQ(r.title, "  Home  ");
    EXPECT_EQ(r.meta_description, "");  // the first match decides even without content
    EXPECT_EQ(r.keywords, " a, b ");
    EXPECT_EQ(r.h1, "Welcome |  News  | ");
    EXPECT_EQ(r.h2, "Subhead");
    EXPECT_EQ(r.h3, "");
}

TEST(PageParser, LinkClassification) {
    const auto page = parse(
        "<a href='https://host.test/'>root</a><a href='https://host.test'>root</a>"
        "<a href='https://www.host.test/'>twin root</a><a href='https://host.test2/page'>prefix</a>"
        "<a href='/a'></a><a href='/a/'></a><a href='/a#x'></a><a href='https://host.test/a'></a>"
        "<a href='https://other.test/x'></a><a href='https://other.test/x/'></a>"
        "<a href='#top'></a><a href='mailto:a@b'></a><a href='/file.pdf'></a><a>no href</a>");
    EXPECT_EQ(page.record.internal_links,
              (Links{"https://www.host.test/", "https://host.test/a", "https://host.test/a/"}));
    EXPECT_EQ(page.record.external_links,
              (Links{"https://host.test2/page", "https://other.test/x", "https://other.test/x/"}));
    EXPECT_EQ(page.follow_links(), page.record.internal_links);
}

TEST(PageParser, RelativeLinksResolveAgainstTheServedAddressOrTheBase) {
    struct Case {
        std::string served, html, expected;
    };
    const Case cases[] = {
        {"https://host.test/dir", "<a href='x'>", "https://host.test/x"},
        {"https://host.test/dir/", "<a href='x'>", "https://host.test/dir/x"},
        {"https://host.test", "<a href='x'>", "https://host.test/x"},
        {"https://host.test/docs/", "<base href='/other/'><a href='x'>", "https://host.test/other/x"},
        {"https://host.test/docs/", "<a href='x'><base href='../up/'>", "https://host.test/up/x"},
        {"https://host.test/docs/", "<base target='_top'><base href='/b/'><a href='x'>", "https://host.test/b/x"},
        {"https://host.test/docs/", "<base href='http://[bad'><a href='x'>", "https://host.test/docs/x"},
    };
    // Requested as /old, the page was served from its final address after a redirect.
    for (const auto& c : cases) {
        const auto page = crawl::parse_page(c.html, "https://host.test/old", c.served, 200, "text/html", {}, kRoot,
                                            kTwin, {});
        EXPECT_EQ(page.record.internal_links, Links{c.expected}) << c.served << " " << c.html;
    }
}

TEST(PageParser, MetaNamesIgnoreLetterCase) {
    const auto r = parse("<meta name='Description' content='d'><meta name='KEYWORDS' content='k'>"
                         "<meta name='description' content='later'>")
                       .record;
    EXPECT_EQ(r.meta_description, "d");
    EXPECT_EQ(r.keywords, "k");
}

TEST(PageParser, LinksReportedByARenderedPage) {
    const std::pair<std::string, Links> cases[] = {
        {R"( ["/a", "#top", "tel:1", "https://other.test/b"] )", {"https://host.test/a"}},
        {R"(["/a", 5])", {}},
        {R"({"a": "/a"})", {}},
        {R"(["/a")", {}},
    };
    for (const auto& [value, internal] : cases) {
        const auto page = parse("<body data-crawl-links='" + value + "'><a href='/z'></a></body>");
        Links expected = {"https://host.test/z"};
        expected.insert(expected.end(), internal.begin(), internal.end());
        EXPECT_EQ(page.record.internal_links, expected) << value;
    }
    EXPECT_EQ(parse(R"(<body data-crawl-links='["https://other.test/b"]'>)").record.external_links,
              Links{"https://other.test/b"});
}

TEST(PageParser, ScriptsAndStyleSheets) {
    const auto r = parse(
        "<script src='/static/app.js'></script><script src='/static/app.js'></script><script>x()</script>"
        "<script src=''></script><link rel='stylesheet' href='/s.css'>"
        "<link rel='preload' as='style' href='/s.css'><link rel='preload' as='style' href='https://cdn.test/p.css'>"
        "<link rel='preload' as='script' href='/no.js'><link rel='icon' href='/i.png'>")
                       .record;
    EXPECT_EQ(r.js_files, Links{"https://host.test/static/app.js"});
    EXPECT_EQ(r.css_files, (Links{"https://host.test/s.css", "https://cdn.test/p.css"}));
}

TEST(PageParser, ResponseHeaderMap) {
    const tessaloom::net::Headers headers = {
        {"x-frame-options", "DENY"}, {"x-frame-options", "SAMEORIGIN"}, {"server", "caf\xC3\xA9"},
        {"Content-Security-Policy", "default-src\t'self'"}};
    const auto map = crawl::response_header_map(headers);
    EXPECT_EQ(map.at("x-frame-options"), "SAMEORIGIN");
    EXPECT_EQ(map.at("server"), "");
    EXPECT_EQ(map.at("content-security-policy"), "default-src\t'self'");
}

TEST(PageParser, WordCount) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"Hello, world! 你好", 4}, {"C3PO_bot", 2}, {"don't", 2}, {"café", 1}, {"안녕", 2}, {"", 0}, {"a1 b2", 2},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(parse(text).record.word_count, words) << text;

    const auto page = parse("一二三四五六七八九十");
    EXPECT_EQ(page.record.page_size, 30);
    EXPECT_EQ(page.record.word_count, 10);
    EXPECT_EQ(page.html, "一二三四五六七八九十");
    // Only visible body text counts.
    EXPECT_EQ(parse("<title>t t</title><body>one <script>two</script><svg><text>x</text></svg></body>").record.word_count, 1);
}

TEST(PageParser, FingerprintIsThatOfTheParsedText) {
    std::string body = "<body><p>";
    for (int i = 0; i < 40; ++i) body += "word" + std::to_string(i % 7) + " ";
    body += "</p><script>ignored words here</script></body>";
    const auto page = parse(body);
    ASSERT_TRUE(page.fingerprint);
    const auto reparsed = tessaloom::seo::compute_simhash(tessaloom::html::Document::parse(page.html));
    EXPECT_NE(page.fingerprint->simhash, 0u);
    EXPECT_EQ(page.fingerprint->simhash, reparsed.simhash);
    EXPECT_EQ(page.fingerprint->tokens, reparsed.tokens);
}

TEST(PageParser, ProgressLineAndTheAuditSeeTheInternalSet) {
    testing::internal::CaptureStdout();
    const auto page = parse(
        "<a href='https://host.test/'></a><a href='https://host.test'></a><script src='a.js'></script>"
        "<link rel='stylesheet' href='s.css'><a href='https://other.test/'></a>",
        "https://user:secret@host.test/p");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(page.record.internal_links.empty());
    EXPECT_EQ(tessaloom::seo::audit_texts(page.record.seo_audit, "en-US").at(8).status, "warning");  // no internal links
    EXPECT_EQ(out,
              "DEBUG: Crawled https://***@host.test/p, found 0 internal links (scraper + JS), 1 external links, "
              "1 js files, 1 css files\n");
    EXPECT_EQ(out.find("secret"), std::string::npos);
}
