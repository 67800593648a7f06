/*
 * Checks how JSON-LD script blocks in a page become a list of items holding a type string, the raw
 * text, a validity flag and issue messages. The tests pass HTML strings straight to
 * extract_structured_data and compare the returned fields. A table covers what a single block
 * yields, a second test covers which blocks are found and in what order, and the last covers the
 * language of the issue text. A small helper wraps a body in a script tag spelled the way the
 * extractor accepts.
 */
#include "seo/structured_data.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tessaloom;
using seo::extract_structured_data;

namespace {

std::string block(std::string_view body) {
    return "<script type=\"application/ld+json\">" + std::string(body) + "</script>";
}

}  // namespace

TEST(StructuredData, TypeNames) {
    const struct {
        // Owned as a std::string because block() returns a temporary; a plain pointer into it
        // would dangle once the row was built.
        std::string html;
        const char* types;
    } cases[] = {
        {"<SCRIPT TYPE='APPLICATION/LD+JSON'>{\"@type\":\"Article\"}</SCRIPT>", "Article"},
        {block(R"({"@type":["Organization","WebSite"]})"), "Organization, WebSite"},
        {block(R"({"@type":["Thing",5,null]})"), "Thing"},
        {block(R"({"@type":["A","","B"]})"), "A, , B"},
        {block(R"(  {"@context":"https://schema.org","@type":"Product"}  )"), "Product"},
        // Nothing readable: invalid, with the issue text.
        {block(R"({"@type":""})"), ""},
        {block(R"({"@type":[]})"), ""},
        {block(R"({"@type":7})"), ""},
        {block(R"({"name":"x"})"), ""},
        {block(R"([{"@type":"Article"}])"), ""},
        {block(R"({"@context":"https://schema.org","@graph":[{"@type":"WebPage"}]})"), ""},
        {block("not json"), ""},
        // Strict JSON: trailing garbage, trailing commas, comments and a byte-order mark are refused.
        {block(R"({"@type":"A"} x)"), ""},
        {block(R"({"@type":"A",})"), ""},
        {block(R"({"@type":"A" /* c */})"), ""},
        {block("\xEF\xBB\xBF{\"@type\":\"A\"}"), ""},
        // Hostile nesting must not exhaust the stack.
        {block(std::string(100000, '[') + std::string(100000, ']')), ""},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters because the nesting row alone is over 200,000 characters long.
        SCOPED_TRACE(c.html.substr(0, 80));
        const auto items = extract_structured_data(c.html, "en-US");
        // ASSERT rather than EXPECT: with an empty list the items[0] reads below would be out of
        // bounds.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].format, "JSON-LD");
        EXPECT_EQ(items[0].types, c.types);
        // An empty types column doubles as the mark of an invalid row. The std::string makes this
        // compare text, not pointers.
        EXPECT_EQ(items[0].valid, std::string(c.types) != "");
        EXPECT_EQ(items[0].issues, items[0].valid ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"Unable to parse @type"});
    }
}

TEST(StructuredData, FindsBlocksInTheSource) {
    // Holds seven script elements, of which two give items. The first sits inside an HTML comment
    // and still counts, so blocks are found in the source text, not in the parsed page.
    const std::string html = "<head><!-- " + block(R"({"@type":"Hidden"})") + " -->" +
                             "<script src=x.js></script><script\n  type='application/ld+json'\n  id=b>\n  {\"@type\":\"Second\"}\n</script>" +
                             block("   \n ") +                                         // blank: no item
                             "<script type=\"application/ld+json; charset=utf-8\">{}</script>" +  // parameter: not found
                             "<script type=application/ld+json>{}</script>" +                  // unquoted: not found
                             "<script type = \"application/ld+json\">{}</script>";              // blanks: not found
    const auto items = extract_structured_data(html, "en-US");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].types, "Hidden");
    EXPECT_EQ(items[1].types, "Second");
    EXPECT_EQ(items[1].raw, "{\"@type\":\"Second\"}");
    EXPECT_EQ(dump_json(json(items[1])),
              R"({"format":"JSON-LD","types":"Second","raw":"{\"@type\":\"Second\"}","valid":true,"issues":[]})");
    EXPECT_TRUE(extract_structured_data("<p>no blocks</p>", "en-US").empty());

    // Scripts and text that hold "+j" and ">" around and inside the blocks.
    const std::string scripted = "<script>var q=a+j;if(q>1)go(q+J)</script>" +
                                 block(R"({"@type":"First","note":"1+J>2"})") + "<p>x+j > y</p>" +
                                 block(R"({"@type":"Next"})") + "<script>z=y+j</script>";
    // "ld+json" itself contains "+j", so the decoys before, between and after the blocks must
    // neither add an item nor hide one, and the ">" in the first note must not end its tag or body
    // early.
    const auto found = extract_structured_data(scripted, "en-US");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].types, "First");
    EXPECT_EQ(found[1].types, "Next");
}

TEST(StructuredData, IssueTextFollowsTheAuditLanguage) {
    const std::string html = block("oops");
    EXPECT_EQ(extract_structured_data(html, "en-US")[0].issues, std::vector<std::string>{"Unable to parse @type"});
    // Only the exact spelling "en-US" gives the English text; "en", "en-us" and an empty locale
    // get the Chinese one.
    for (const char* locale : {"zh-CN", "en", "en-us", ""}) {
        const auto items = extract_structured_data(html, locale);
        EXPECT_EQ(items[0].issues, std::vector<std::string>{"无法解析 @type"}) << locale;
        EXPECT_EQ(items[0].raw, "oops");
    }
}
