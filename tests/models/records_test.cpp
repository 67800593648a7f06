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
    EXPECT_EQ(dump_json(json(ResourceRecord{"a.js", 0, std::nullopt})),
              R"({"url":"a.js","status_code":0,"size":null})");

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
