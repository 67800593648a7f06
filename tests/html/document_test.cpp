/*
 * Checks parsing, selector matching, node access, serialisation and use from several threads
 * through the Document, Node and Selector types. Tree tests compare text: tree_of parses a string
 * and dump prints the result node by node, so a failure reads as a difference between two
 * outlines. Selector tests mostly go through ids, which asks for the same matches in several ways
 * and fails where the answers differ. A compiled selector is not tied to a document, so one can be
 * run on many.
 */
#include "html/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace tessaloom;
using html::Document;
using html::Node;
using html::Selector;

namespace {

// Keeps a text or attribute value on one line of the dump, so a line break inside it cannot pass
// for the end of a node. The backslash is doubled as well: otherwise a real line break and a
// backslash followed by n would print the same. Other bytes, UTF-8 included, are copied as they
// are.
std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

// One line per node, two spaces per level, attributes sorted by name under their element.
void dump(Node n, int depth, std::string& out) {
    // Depth 2 gives four spaces. Attribute lines add two more, which puts them at the same indent
    // as the element's children.
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    // Text and comments are leaves, so both branches return before the name, attributes and
    // children are read.
    if (n.is_text()) {
        out += pad + '"' + escaped(n.text()) + "\"\n";
        return;
    }
    if (n.is_comment()) {
        out += pad + "<!-- " + escaped(n.text()) + " -->\n";
        return;
    }
    out += pad + '<' + std::string(n.name()) + ">\n";
    auto attrs = n.attributes();
    // Sorting lets the expected trees be written without regard to the order in which attributes()
    // hands them out.
    std::sort(attrs.begin(), attrs.end());
    for (const auto& [k, v] : attrs) out += pad + "  " + std::string(k) + "=\"" + escaped(v) + "\"\n";
    // Attributes are already written, so children follow them. A null node ends the loop, and
    // recursion goes as deep as the tree, which suits the small inputs dumped here.
    for (Node c = n.first_child(); c; c = c.next_sibling()) dump(c, depth + 1, out);
}

// Starts at the root element, so a doctype or a comment in front of it does not show: the input
// with a leading comment "c" has no line for it in its expected tree. The temporary Document lives
// until the end of the statement that dumps it, so the nodes stay valid throughout the walk.
std::string tree_of(std::string_view html) {
    std::string out;
    dump(Document::parse(html).root(), 0, out);
    // Expected trees are raw strings without a final line break. dump has written at least the
    // root's line by now, so the string is not empty here.
    out.pop_back();  // the last line end
    return out;
}

// Keeps the order and any duplicates of the input, so comparisons also cover both. A node without
// an id becomes "?" rather than being dropped, which keeps an unexpected match visible.
std::vector<std::string> ids_of(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (Node n : nodes) out.emplace_back(n.attr("id").value_or("?"));
    return out;
}

// The same selector with a no-op pseudo-class on every member, which only the engine matches.
std::string engine_form(std::string_view css) {
    // Cuts the list at its commas and puts the pseudo-class at the end of each piece: "nav,
    // article" becomes "nav:not(x-none), article:not(x-none)". No element here is called x-none,
    // so the matches stay the same. Commas inside quotes or brackets are cut too, so selectors
    // given to ids must use commas only between list members.
    std::string out;
    std::size_t start = 0;
    // Runs one step past the last character so that the final member, which has no comma after it,
    // is written as well. The bound is tested before css[i] is read.
    for (std::size_t i = 0; i <= css.size(); ++i) {
        if (i < css.size() && css[i] != ',') continue;
        out += std::string(css.substr(start, i - start)) + ":not(x-none)";
        if (i < css.size()) out += ',';
        start = i + 1;
    }
    return out;
}

// The ids of the matches, checked against the engine's answer and against select_many.
std::vector<std::string> ids(const Document& doc, std::string_view css) {
    // A selector that does not compile is a mistake in the test itself, hence the form that does
    // not return an error.
    const Selector s = Selector::compile_or_die(css);
    const auto found = ids_of(doc.select(s));
    // These are EXPECT checks because the ASSERT macros cannot be used in a function that returns
    // a value. After a mismatch found is still returned, so the caller's own comparison runs too.
    EXPECT_EQ(ids_of(doc.select(Selector::compile_or_die(engine_form(css)))), found) << css;
    // select_many takes pointers to selectors and answers with one list per pointer, in the same
    // order, so a single selector has its matches at index 0.
    const Selector* one[] = {&s};
    EXPECT_EQ(ids_of(doc.select_many(one)[0]), found) << css;
    EXPECT_EQ(doc.count(s), found.size()) << css;
    // With no match select_first gives a null node, whose attr must answer without a value, hence
    // "-". A first match that lacks an id would give "-" here but "?" in found, so elements that
    // queries are meant to find need ids in the test pages.
    EXPECT_EQ(doc.select_first(s).attr("id").value_or("-"), found.empty() ? "-" : found.front()) << css;
    return found;
}

}  // namespace

// Expected trees were produced once by the WHATWG-conformant parser parse5 7.x (npm) from the
// same inputs, in the dump format above (template contents shown as the template's children).
TEST(HtmlTree, MatchesTheHtml5TreeBuilder) {
    // string_view lets an input carry an explicit length, which the one with a zero byte needs: a
    // plain literal would end at that byte.
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Many inputs are broken on purpose. In "1, 2, 3, 4" across overlapping b and i, the end of b
    // closes both, a new i is opened for "3", and "4" lands outside. In the table with loose text,
    // a, b and d may not stand between rows, so they move in front of the table and join as "abd",
    // while c stays in its cell. The input of length 15 shows CR LF and a lone CR both turning
    // into LF and the zero byte vanishing.
    const Case cases[] = {
    {"Hello",
     R"(<html>
  <head>
  <body>
    "Hello")"},
    {"<title>T</title><p>a<p>b",
     R"(<html>
  <head>
    <title>
      "T"
  <body>
    <p>
      "a"
    <p>
      "b")"},
    {"<ul><li>a<li>b</ul><dl><dt>t<dd>d<dt>u</dl>",
     R"(<html>
  <head>
  <body>
    <ul>
      <li>
        "a"
      <li>
        "b"
    <dl>
      <dt>
        "t"
      <dd>
        "d"
      <dt>
        "u")"},
    {"<b>1<i>2</b>3</i>4",
     R"(<html>
  <head>
  <body>
    <b>
      "1"
      <i>
        "2"
    <i>
      "3"
    "4")"},
    {"<p><b><i>x</p>y",
     R"(<html>
  <head>
  <body>
    <p>
      <b>
        <i>
          "x"
    <b>
      <i>
        "y")"},
    {"<a href=x>1<div>2</a>3</div>",
     R"(<html>
  <head>
  <body>
    <a>
      href="x"
      "1"
    <div>
      <a>
        href="x"
        "2"
      "3")"},
    {"<table><tr><td>1<td>2<tr><td>3</table>",
     R"(<html>
  <head>
  <body>
    <table>
      <tbody>
        <tr>
          <td>
            "1"
          <td>
            "2"
        <tr>
          <td>
            "3")"},
    {"<table>a<tr>b<td>c</td>d</tr></table>",
     R"(<html>
  <head>
  <body>
    "abd"
    <table>
      <tbody>
        <tr>
          <td>
            "c")"},
    {"<table><div>x</div><td>y</table>",
     R"(<html>
  <head>
  <body>
    <div>
      "x"
    <table>
      <tbody>
        <tr>
          <td>
            "y")"},
    {"<script>if (a < b && c > \"</div>\") {}</script><p>z",
     R"(<html>
  <head>
    <script>
      "if (a < b && c > \"</div>\") {}"
  <body>
    <p>
      "z")"},
    {"<style>p > a { }</style><textarea><b>x</b></textarea><title><b>t</b></title>",
     R"(<html>
  <head>
    <style>
      "p > a { }"
  <body>
    <textarea>
      "<b>x</b>"
    <title>
      "<b>t</b>")"},
    {"<body><p>x</p><meta name=a></body><link rel=x>",
     R"(<html>
  <head>
  <body>
    <p>
      "x"
    <meta>
      name="a"
    <link>
      rel="x")"},
    {"<p title=\"a&amp;b&quot;\">&lt;&copy&#x41;&nbsp;&amp</p>",
     R"(<html>
  <head>
  <body>
    <p>
      title="a&b\""
      "<©A &")"},
    {"<select><option>a<option>b</select>",
     R"(<html>
  <head>
  <body>
    <select>
      <option>
        "a"
      <option>
        "b")"},
    {"<form id=a><form id=b>x</form></form>",
     R"(<html>
  <head>
  <body>
    <form>
      id="a"
      "x")"},
    {"<svg viewBox=\"0 0 1 1\"><foreignObject><p>a</p></foreignObject><circle/></svg><p>b",
     R"(<html>
  <head>
  <body>
    <svg>
      viewBox="0 0 1 1"
      <foreignObject>
        <p>
          "a"
      <circle>
    <p>
      "b")"},
    {"<template><tr><td>x</template><p>y",
     R"(<html>
  <head>
    <template>
      <tr>
        <td>
          "x"
  <body>
    <p>
      "y")"},
    {"<br></br></p><p>a</x>b",
     R"(<html>
  <head>
  <body>
    <br>
    <br>
    <p>
    <p>
      "ab")"},
    {"<!--c--><p>x<!-- y -->z",
     R"(<html>
  <head>
  <body>
    <p>
      "x"
      <!--  y  -->
      "z")"},
    {"<pre>\n\nx</pre><textarea>\nq</textarea>",
     R"(<html>
  <head>
  <body>
    <pre>
      "\nx"
    <textarea>
      "q")"},
    {"<h1><h2>x</h1></h2>",
     R"(<html>
  <head>
  <body>
    <h1>
    <h2>
      "x")"},
    {"<ul><li><ul><li>a</ul><li>b</ul>",
     R"(<html>
  <head>
  <body>
    <ul>
      <li>
        <ul>
          <li>
            "a"
      <li>
        "b")"},
    {"<button>1<button>2",
     R"(<html>
  <head>
  <body>
    <button>
      "1"
    <button>
      "2")"},
    {std::string_view("<p>a\r\nb\rc\0d</p>", 15),
     R"(<html>
  <head>
  <body>
    <p>
      "a\nb\ncd")"},
    {"<div><p>1<table><tr><td>2</td></tr></table>3</div>",
     R"(<html>
  <head>
  <body>
    <div>
      <p>
        "1"
        <table>
          <tbody>
            <tr>
              <td>
                "2"
        "3")"},
    {"<noscript><p>n</p></noscript><iframe><p>i</p></iframe>",
     R"(<html>
  <head>
    <noscript>
      "<p>n</p>"
  <body>
    <iframe>
      "<p>i</p>")"},
    };
    // A failed case does not stop the others, and the input is printed because the cases have no
    // names.
    for (const auto& c : cases) EXPECT_EQ(tree_of(c.input), c.expected) << "input: " << c.input;
}

TEST(HtmlSelect, RunsFromTheHtmlElement) {
    const auto doc = Document::parse(R"(<!DOCTYPE html><html id=h><body><a id=a1 href=x>1</a><a id=a2>2</a></body></html>)");
    // An unknown type selector must not match the document node (and so every descendant).
    EXPECT_TRUE(ids(doc, "nosuchtag").empty());
    // Both links sit below the document node, so they would turn up here if that node counted as a
    // match for the unknown name.
    EXPECT_TRUE(ids(doc, "nosuchtag a").empty());
    EXPECT_EQ(ids(doc, "html"), std::vector<std::string>{"h"});
    EXPECT_EQ(ids(doc, "a[href]"), std::vector<std::string>{"a1"});
    EXPECT_EQ(ids(doc, "A[HREF]"), std::vector<std::string>{"a1"});  // names ignore case in HTML
    EXPECT_EQ(doc.count(Selector::compile_or_die("a")), 2u);
    EXPECT_EQ(doc.select_first(Selector::compile_or_die("a")).attr("id"), "a1");
    // No match is a null node, which tests as false, and not an error.
    EXPECT_FALSE(doc.select_first(Selector::compile_or_die("h1")));
}

TEST(HtmlSelect, ListsAndCombinatorsAnswerInDocumentOrderOnce) {
    const auto doc = Document::parse(
        "<!DOCTYPE html><section id=s1><article id=a1></article></section><nav id=n1></nav>"
        "<ul id=u1><li id=i1><ul id=u2><li id=i2></li></ul></li><li id=i3></li></ul>"
        "<img id=g1 loading=lazy decoding=async><img id=g2 loading=lazy>");
    // The list names nav first, yet the section comes first in the answer: the order is that of
    // the page, not of the selector.
    EXPECT_EQ(ids(doc, "nav, article, section"), (std::vector<std::string>{"s1", "a1", "n1"}));
    // The inner item i2 comes between i1 and i3 because a nested element follows its ancestor and
    // precedes that ancestor's next sibling.
    EXPECT_EQ(ids(doc, "ul > li"), (std::vector<std::string>{"i1", "i2", "i3"}));
    // g1 satisfies both members of the list and must still be reported once.
    EXPECT_EQ(ids(doc, "img[decoding=async], img[loading=lazy]"), (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(ids(doc, "[id]:not(li):not(img):not(ul)"), (std::vector<std::string>{"s1", "a1", "n1"}));
}

TEST(HtmlSelect, ValuesCompareAsHtmlDocumentsCompareThem) {
    const std::string body =
        "<link id=l1 rel=Canonical><script id=s1 type='Application/LD+JSON'></script>"
        "<meta id=m1 name=Viewport><meta id=m2 property='og:title'><meta id=m3 property='OG:x'>"
        "<div id=d1 class='Breadcrumb site-breadcrumbs'></div><p id=p1 title='A\"b'></p>"
        "<img id=g1 alt><img id=g2 alt=''><img id=g3 alt=x><nav id=n1 aria-label='Site Breadcrumb'></nav>";
    const auto doc = Document::parse("<!DOCTYPE html>" + body);
    // The cases below rely on exact matching of classes and ids, which quirks mode would change,
    // so the test stops here if the doctype was not honoured.
    ASSERT_FALSE(doc.quirks_mode());
    struct Case {
        const char* selector;
        std::vector<std::string> ids;
    };
    // The flags i and s after a value override the default comparison in either direction. The
    // form with a bar needs the whole value or a prefix followed by a hyphen: "Site Breadcrumb"
    // has a space after Site, so it does not match, and the class value does not begin with
    // "site". A bare alt and alt='' both count as an empty value. The colon in og: has to be
    // escaped or quoted to be part of a CSS value.
    const Case cases[] = {
        // rel and type are among the attributes HTML compares ignoring case...
        {"link[rel=canonical]", {"l1"}},
        {"script[type=\"application/ld+json\"]", {"s1"}},
        {"link[rel=canonical s]", {}},
        // ...name, property, class, id and aria-label are not.
        {"meta[name=viewport]", {}},
        {"meta[name=viewport i]", {"m1"}},
        {"meta[property^=og\\:]", {"m2"}},
        {"meta[property^=\"og:\"]", {"m2"}},
        {".breadcrumb", {}},
        {".Breadcrumb", {"d1"}},
        {"[class*=breadcrumb]", {"d1"}},
        {"[class*=Bread]", {"d1"}},
        {"#D1", {}},
        {"#d1", {"d1"}},
        {"nav[aria-label*=breadcrumb]", {}},
        {"nav[aria-label*=Breadcrumb]", {"n1"}},
        {"p[title='A\"b']", {"p1"}},
        // Empty values: "=" matches empty attributes, the substring forms match nothing.
        {"img[alt='']", {"g1", "g2"}},
        {"img[alt^='']", {}},
        {"img[alt*=\"\"]", {}},
        {"img[alt]", {"g1", "g2", "g3"}},
        {"[class~=site-breadcrumbs]", {"d1"}},
        {"[class|=site]", {}},
        {"[class$=crumbs]", {"d1"}},
        {"[aria-label|=Site]", {}},
        {"*[id^=m]", {"m1", "m2", "m3"}},
        {"meta#m2[property]", {"m2"}},
        {"NAV[ARIA-LABEL]", {"n1"}},
        {"x-unknown, nav", {"n1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(doc, c.selector), c.ids) << c.selector;

    // Without a doctype the page is in quirks mode, where classes and ids ignore case.
    const auto quirks = Document::parse(body);
    // The same markup is parsed again, so any change in the answers comes from the missing doctype
    // alone.
    ASSERT_TRUE(quirks.quirks_mode());
    EXPECT_EQ(ids(quirks, ".breadcrumb"), std::vector<std::string>{"d1"});
    EXPECT_EQ(ids(quirks, "#D1"), std::vector<std::string>{"d1"});
    // Quirks mode relaxes classes and ids but not attribute values: "Viewport" still differs from
    // "viewport".
    EXPECT_TRUE(ids(quirks, "meta[name=viewport]").empty());
}

TEST(HtmlSelect, ManySelectorsInOneWalk) {
    const auto doc = Document::parse("<!DOCTYPE html><h1 id=a></h1><img id=b><p id=c class=x><img id=d></p><a id=e href=#></a>");
    const Selector h1 = Selector::compile_or_die("h1"), img = Selector::compile_or_die("img"),
                   child = Selector::compile_or_die("p > img"), cls = Selector::compile_or_die(".x, a[href]");
    // The position in this array is what ties a result to its selector below.
    const Selector* all[] = {&h1, &img, &child, &cls};
    const auto found = doc.select_many(all);
    // Stops the test on a wrong size, since the next lines index four lists.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(ids_of(found[0]), std::vector<std::string>{"a"});
    EXPECT_EQ(ids_of(found[1]), (std::vector<std::string>{"b", "d"}));
    // The image d is in this list and in the one before: selectors are answered independently, and
    // a match for one does not use the element up.
    EXPECT_EQ(ids_of(found[2]), std::vector<std::string>{"d"});
    EXPECT_EQ(ids_of(found[3]), (std::vector<std::string>{"c", "e"}));
}

TEST(HtmlSelect, TemplateContentsAreNotPartOfTheDocument) {
    const auto doc = Document::parse("<template id=t><h1 id=x>in</h1></template><h1 id=y>out</h1>");
    EXPECT_EQ(ids(doc, "h1"), std::vector<std::string>{"y"});
    // The heading is not a descendant of the template for selectors, although first_child does
    // lead from a template to its contents, as the expected trees above show.
    EXPECT_EQ(ids(doc, "template h1"), std::vector<std::string>{});
    EXPECT_EQ(ids(doc, "template"), std::vector<std::string>{"t"});
    EXPECT_EQ(doc.root().text_content(), "out");
}

TEST(HtmlSelect, BadSelectorsAreRefused) {
    // A list may not have an empty member at the start, middle or end, and a combinator needs a
    // selector on both sides. Unclosed brackets and strings are refused rather than closed at the
    // end of the text.
    for (const char* bad : {"", " ", ",", "a,", ",a", "a,,b", "div >", "> a", "a + + b", "p[", "p[x",
                            "p[x=]", "p[x=y z]", "p[x%=y]", "(", "a)", "p[title='a\\\\b']", "'open"}) {
        auto s = Selector::compile(bad);
        EXPECT_FALSE(s.has_value()) << "'" << bad << "'";
        // The expectation above does not leave the loop, so the error is read only when there
        // really is one.
        if (!s) {
            EXPECT_TRUE(s.error().starts_with("invalid selector: ")) << s.error();
        }
    }
    for (const char* good : {"a", "a, b", "div > p", "p + p", "p ~ p", "li:nth-child(2n+1)", "[a|=b]",
                             "a[rel~=\"x\" i]", "*", ":root", "div:not(.x)"}) {
        EXPECT_TRUE(Selector::compile(good).has_value()) << good;
    }
    // Text the engine's own parser loops or crashes on is refused before it gets there.
    const std::string engine_traps[] = {std::string("|\0", 2), "[\xff\xff]]", "a]", "a|b", "*|a", "a{}", "a;b",
                                        "p:not(" + std::string(100, '(') , std::string(5000, 'a'),
                                        "\xc3", "a\x01", "a\x7f"};
    for (const std::string& bad : engine_traps) {
        auto s = Selector::compile(bad);
        EXPECT_FALSE(s.has_value()) << bad;
    }
}

// Random text built from selector pieces: each one compiles or is refused, and none crashes or
// hangs the engine underneath.
TEST(HtmlSelect, CompilingArbitraryTextAlwaysAnswers) {
    // The zero byte is given with a length because a string_view made from the bare literal would
    // be empty.
    const std::string_view pieces[] = {"a", "div", "*", "|", "[", "]", "(", ")", ":", "::", ".", "#", ",", ">",
                                       "+", "~", " ", "=", "\"", "'", "\\", "-", "1", "2n+1", "i", ":not(",
                                       ":nth-child(", ":has(", ":contains(", "[x|=y]", "\xff", "\xc3\xa9",
                                       std::string_view("\0", 1), "^=", "$=", "@", "{", ";", "\t"};
    // The fixed start value makes each run build the same 3000 texts, so a failing one can be
    // reproduced.
    std::uint32_t state = 12345;
    // Unsigned arithmetic wraps at 32 bits, which is the modulus of this generator.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        std::string css;
        // Draws 1 to 10 pieces: a remainder of 4, for instance, gives five. The shift discards the
        // lowest bits before choosing a piece, since in a generator with a power-of-two modulus
        // those repeat after very few steps.
        for (std::uint32_t k = 1 + next() % 10; k > 0; --k) css += pieces[(next() >> 8) % std::size(pieces)];
        // Either outcome is accepted, as the random text has no known answer. The test is that the
        // call returns and that a refusal carries the usual message.
        auto s = Selector::compile(css);
        if (!s) {
            EXPECT_TRUE(s.error().starts_with("invalid selector: ")) << s.error();
        }
    }
}

TEST(HtmlNode, TextAndAttributes) {
    const auto doc = Document::parse(
        "<p id=p title='a&amp;b' hidden>one <b>two</b><!-- no --> three<script>x&lt;</script></p>");
    const Node p = doc.select_first(Selector::compile_or_die("p"));
    EXPECT_EQ(p.name(), "p");
    EXPECT_TRUE(p.is("p"));
    EXPECT_EQ(p.attr("title"), "a&b");
    EXPECT_EQ(p.attr("hidden"), "");  // present without a value
    EXPECT_FALSE(p.attr("lang").has_value());
    // Joins the text of all descendants in order: "one ", "two", " three" and the script's text.
    // The comment adds nothing, and the reference inside the script stays undecoded because script
    // content is raw text, unlike the title value above.
    EXPECT_EQ(p.text_content(), "one two threex&lt;");
    const Node first = p.first_child();
    EXPECT_TRUE(first.is_text());
    EXPECT_EQ(first.text(), "one ");
    EXPECT_EQ(first.name(), "");
    EXPECT_EQ(first.parent(), p);
    EXPECT_EQ(doc.body().name(), "body");
    EXPECT_EQ(doc.head().name(), "head");
    // A frameset page has no body element, and body() answers with a null node instead of the
    // frameset.
    EXPECT_FALSE(Document::parse("<frameset></frameset>").body());
}

TEST(HtmlSerialize, RoundTripsAndMeasuresWithoutBuilding) {
    const std::string inputs[] = {
        "",
        "<!DOCTYPE html><html lang=en><head><title>a &amp; b</title></head><body><p class=x>1<br>2</p></body></html>",
        "<table><td>x<td>y</table><b>1<i>2</b>3</i><img src=a.png alt>",
        "<p title='&quot;q&quot;'>&lt;tag&gt; &nbsp; 中文</p><script>if (a<b) {}</script><!--c-->",
        "<template><li>t</template><svg viewBox='0 0 1 1'><path d='M0'/></svg><textarea>\nx</textarea>",
        // Namespaced attributes, escapes in attribute values, raw-text elements, odd doctypes.
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\"><svg xmlns:xlink='http://www.w3.org/1999/xlink' "
        "xml:lang=en><a xlink:href='#x' xlink:title='a\"b'>s</a></svg><math><mi xlink:href=q>x</mi></math>",
        "<p data-x='&amp;&quot;\u00a0<>' title=\"\u00a0\">&amp;&lt;&gt;\u00a0\u00a0x\u00c2</p><iframe>a<b></iframe>"
        "<xmp>a&b<</xmp><noembed>&</noembed><style>a>b{}</style>",
        "<!doctype><my-widget a=1 B=2>x<br/><hr><input value='\"'></my-widget><!---->",
        "text before any tag &amp; <head></head> after",
        "<!DOCTYPE html SYSTEM \"about:legacy-compat\"><frameset><frame></frameset>",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
        "<area><base><br><col><embed><hr><img><input><keygen><link><meta><param><source><track><wbr><bgsound>"
        "<basefont><menuitem><svg><link/><source/><track></track></svg>",
    };
    for (const auto& input : inputs) {
        const auto doc = Document::parse(input);
        const std::string once = doc.serialize();
        // serialized_size works out the byte count without making the string, so it has to agree
        // with serialize on each escape and each omitted end tag.
        EXPECT_EQ(doc.serialized_size(), once.size()) << input;
        // Serialising the parsed form and parsing it again gives the same document.
        const auto again = Document::parse(once);
        EXPECT_EQ(again.serialize(), once) << input;
        // A stable second output would not reveal something lost in the first one, so the tree is
        // also compared with that of the original input.
        EXPECT_EQ(tree_of(once), tree_of(input)) << input;
    }
    // Measured the same though the engine's serialisation of these does not parse back the same.
    for (const char* input : {"<noscript><b>&amp;</b></noscript><plaintext>&<>\u00a0", "<!doctype><p>&amp;</p>"}) {
        const auto doc = Document::parse(input);
        EXPECT_EQ(doc.serialized_size(), doc.serialize().size()) << input;
    }
    // Long texts and attribute values: escapes at every offset of the blocks they are measured
    // in, a no-break space split across two of them, more blocks than a byte can count.
    std::string run;
    // One period of seven pieces is 9 + 6 * 6 = 45 bytes, so the loop ends at exactly 9000 after
    // 200 periods. As 45 is odd, the pieces drift against blocks of a power-of-two size: with 32
    // bytes, say, each offset is met within 32 periods.
    for (int i = 0; run.size() < 9000; ++i) run += i % 7 == 0 ? "a&b<c>\u00a0\"" : "x\u00a0yz ";
    // Dropping one or two leading bytes shifts the run against the blocks. The attribute is in
    // single quotes because the run contains double ones. The last input ends in a lone C2, the
    // first byte of a no-break space in UTF-8, with no second byte to complete it.
    for (const std::string& input : {"<p title='" + run + "'>" + run + "</p>", "<p>" + run.substr(1) + "</p>",
                                     "<pre>" + run.substr(2) + "\xC2</pre>"}) {
        const auto long_doc = Document::parse(input);
        EXPECT_EQ(long_doc.serialized_size(), long_doc.serialize().size()) << input.substr(0, 40);
    }
    const auto doc = Document::parse("<!DOCTYPE html><p id=a>x &amp; y</p>");
    EXPECT_EQ(doc.serialize(), "<!DOCTYPE html><html><head></head><body><p id=\"a\">x &amp; y</p></body></html>");
    // Serialising a node includes its own start and end tags, not just its contents.
    EXPECT_EQ(doc.serialize(doc.select_first(Selector::compile_or_die("p"))), "<p id=\"a\">x &amp; y</p>");
}

TEST(HtmlDocument, ParsesAndSelectsOnManyThreadsAtOnce) {
    // One selector is shared by all threads. Being static, it can be used in the lambdas without a
    // capture. Each link matches both members of the list but counts once, so a page gives 200 and
    // not 400.
    static const Selector links = Selector::compile_or_die("a[href], li > a");
    std::string page = "<!DOCTYPE html><ul>";
    for (int i = 0; i < 200; ++i) page += "<li><a href='/p" + std::to_string(i) + "'>p</a>";
    page += "</ul>";
    std::vector<std::thread> threads;
    // Each thread adds to its own slot, and the vector has its full size before the first thread
    // starts, so no lock is needed.
    std::vector<std::size_t> found(8);
    for (std::size_t t = 0; t < found.size(); ++t) {
        // t is captured by value because the loop goes on changing it. The references to page and
        // found stay valid since the threads are joined before either goes away.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) found[t] += Document::parse(page).count(links);
        });
    }
    for (auto& th : threads) th.join();
    for (std::size_t n : found) EXPECT_EQ(n, 200u * 20u);

    // A document may end its life on another thread than the one that parsed it.
    auto doc = Document::parse(page);
    // The move makes the new thread's closure the owner of the document. The captured copy is
    // const there, so count has to work on a const Document.
    std::thread([d = std::move(doc)] { EXPECT_EQ(d.count(links), 200u); }).join();
}

namespace {

// Depth of the deepest node below `root` (root counts 0), walked without recursion.
std::size_t tree_depth(Node root) {
    std::size_t depth = 0, deepest = 0;
    Node n = root;
    // depth is the distance of n from root at the top of each turn: going to a child adds one,
    // going to a sibling leaves it alone. A null root skips the loop and gives 0.
    while (n) {
        deepest = std::max(deepest, depth);
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        // Climbs to the nearest ancestor that still has a sibling to visit. Testing for root first
        // keeps the walk from going on to the siblings of root itself.
        while (n != root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        // Back at root there is nothing left to visit. A root without children also ends here,
        // with 0.
        if (n == root) break;
        n = n.next_sibling();
    }
    return deepest;
}

std::string repeated(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

}  // namespace

// A hostile page nests thousands of elements; the tree stops deepening at the browsers' bound
// (the rest goes in side by side), and nothing the page says is lost.
TEST(HtmlTree, DeepNestingIsBoundedAndKeepsTheContent) {
    static const Selector links = Selector::compile_or_die("a[href]");
    static const Selector paragraphs = Selector::compile_or_die("p");
    const int n = 5000;
    struct Case {
        std::string_view open, close;
    };
    // Each closer mirrors its opener in reverse order. The cases differ in what a parser does with
    // repeats, from plain div to formatting elements, list items, links and forms.
    for (const Case& c : {Case{"<div>", "</div>"}, Case{"<b>", "</b>"}, Case{"<section><span>", "</span></section>"},
                          Case{"<li><ul>", "</ul></li>"}, Case{"<a href=#>", "</a>"},
                          Case{"<form><fieldset><div>", "</div></fieldset></form>"}}) {
        // The paragraph "bottom" sits inside all the openers, where the bound applies, while "top"
        // and "after" stand before and behind the table to show that the parser finds its way back
        // out.
        const std::string page = "<!DOCTYPE html><title>Deep</title><body><p>top</p><table><tr><td>" +
                                 repeated(c.open, n) + "<p>bottom <a href='/deep'>deep link</a></p>" +
                                 repeated(c.close, n) + "</table><p>after</p>";
        const auto doc = Document::parse(page);
        // Counted from the document node, which is one level above the root element. This is an
        // upper limit and not the exact depth reached.
        EXPECT_LE(tree_depth(doc.document_node()), 520u) << c.open;
        const std::string text = doc.body().text_content();
        EXPECT_TRUE(text.starts_with("top")) << c.open;
        EXPECT_NE(text.find("bottom deep link"), std::string::npos) << c.open;
        EXPECT_TRUE(text.ends_with("after")) << c.open;
        // At least one, because the case built from links adds its own matches to the deep one.
        EXPECT_GE(doc.select(links).size(), 1u) << c.open;
        // Exactly top, bottom and after: none lost and none duplicated by the flattening.
        EXPECT_EQ(doc.select(paragraphs).size(), 3u) << c.open;
    }
    // A page with ordinary nesting keeps its exact tree (the bound is far above real pages).
    const std::string shallow = repeated("<div>", 300) + "x" + repeated("</div>", 300) + "<p>y";
    // The document node is 0, html 1, body 2, the divs 3 to 302 and the text 303. The paragraph
    // behind them is much shallower and does not affect the result.
    EXPECT_EQ(tree_depth(Document::parse(shallow).document_node()), 303u);  // html, body, 300 div, text
}
