/*
 * Pins the JSON text of the record types byte for byte, including field order and nulls, and
 * checks that append_json writes the same bytes as dump_json makes from a json tree. The first
 * test fixes the tree route with literals; the second compares the two routes on a default and a
 * filled crawl result. Both include text that is not valid UTF-8.
 */
#include "models/records.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaloom;

TEST(Records, GoldenJson) {
    CrawlResult empty;
    empty.url = "https://a.test/";
    EXPECT_EQ(dump_json(json(empty)),
              R"({"url":"https://a.test/","status_code":0,"title":"","keywords":"","meta_description":"",)"
              R"("external_links":[],"internal_links":[],"js_files":[],"css_files":[],"parent_url":"",)"
              R"("seo_audit":[],"h1":"","h2":"","h3":"","content_type":"","page_size":0,"word_count":0,"error":""})");

    SeoCheck check{"① Title Tag", "good", "Good", 10, "a \"q\" / 中\n\x01", "<title>", {}};
    EXPECT_EQ(dump_json(json(check)),
              R"({"name":"① Title Tag","status":"good","status_text":"Good","score":10,)"
              R"("description":"a \"q\" / 中\n\u0001","fix_hint":"<title>","examples":[]})");

    EXPECT_EQ(dump_json(json(ResourceRecord{"a.png", 0, ""})), R"({"url":"a.png","status_code":0,"size":""})");
    // A missing size is null, distinct from the empty string above.
    EXPECT_EQ(dump_json(json(ResourceRecord{"a.js", 0, std::nullopt})),
              R"({"url":"a.js","status_code":0,"size":null})");

    // JSON has no notation for NaN or infinity, so both come out as null.
    KeywordDensity kd{"seo", 3, NAN, false, true, false, INFINITY};
    EXPECT_EQ(dump_json(json(kd)),
              R"({"keyword":"seo","frequency":3,"density":null,"in_title":false,"in_h1":true,)"
              R"("in_meta":false,"tf_idf":null})");

    DuplicateGroup g{97.5, {{-1, "u", "t", 5}}, "u"};
    EXPECT_EQ(dump_json(json(g)),
              R"({"similarity":97.5,"pages":[{"id":-1,"url":"u","title":"t","word_count":5}],)"
              R"("suggested_canonical":"u"})");

    EXPECT_EQ(dump_json(json(CrawlProgress{0, 1, "https://a.test/"})),
              R"({"crawled":0,"queue":1,"current":"https://a.test/"})");
    // Invalid UTF-8 from a scraped page must not throw.
    EXPECT_NO_THROW(dump_json(json(PageLink{"u", 0, "bad\xff"})));
}

TEST(Records, WrittenStraightAsTheTreeDumps) {
    CrawlResult r;
    r.url = "https://a.test/p?q=\"1\"&x=中";
    r.status_code = 404;
    r.title = "bad \xff\xfe utf-8 \x01 \t";
    r.keywords = "a, b";
    r.meta_description = "line\nbreak \\ slash /";
    r.external_links = {"https://b.test/", "\x7f"};
    r.internal_links = {"https://a.test/1", "https://a.test/2"};
    r.css_files = {"s.css"};
    r.parent_url = "https://a.test/";
    r.seo_audit = {{1, 3, {}, {}}, {4, 2, {"1", "20", "007", "1.5", "-0"}, {"e1", "e\"2\" \xc3"}}, {6, 0, {}, {"x"}}};
    r.h1 = "H1 | two";
    r.content_type = "text/html; charset=utf-8";
    r.page_size = -1;
    r.word_count = 1234567890123;
    r.error = "redirect loop";
    // The default record covers empty strings and lists, the filled one escapes, invalid bytes, a
    // negative size and a count beyond 32 bits.
    for (const CrawlResult& record : {CrawlResult{}, r}) {
        // The prefix shows that append_json adds to the string and leaves what was there.
        std::string out = "prefix";
        append_json(out, record);
        EXPECT_EQ(out, "prefix" + dump_json(json(record)));
        std::string checks, links;
        append_json(checks, record.seo_audit);
        append_json(links, record.external_links);
        EXPECT_EQ(checks, dump_json(json(record.seo_audit)));
        EXPECT_EQ(links, dump_json(json(record.external_links)));
    }
}
