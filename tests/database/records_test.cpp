/*
 * Pins the exact JSON text of the database row records. Each case pairs a json value built from a
 * record with its expected text, and one loop dumps and compares them all. Key order, number
 * format, escaping and nulls therefore all count, and renaming or reordering a field in a writer
 * fails here.
 */
#include "database/records.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaloom;
using namespace tessaloom::database;

TEST(RowRecords, GoldenJson) {
    struct Case {
        json value;
        const char* text;
    };
    // Filled by position, so moving a member of the record would shift these values. It feeds two
    // cases below: the record's own conversion keeps the declared order, while
    // crawl_page_row_to_json sorts the keys alphabetically. Its link lists are strings holding
    // JSON, so their quotes come out escaped rather than as nested arrays.
    CrawlPageRow page{7, 3, "https://a.test/中", 200, "t\"\n\t", "k", "m", "[]", "[\"https://a.test/b\"]", "[]", "[]",
                      "", "[]", "h1", "", "", "text/html", 1024, "1700000000", "无法获取页面：x"};
    // Members left out of an initializer show their defaults: the first task has no finished value
    // and gives null, while the second passes false. In PagePerf, NAN and INFINITY become null
    // since JSON has no such numbers, and a whole value such as 3000 prints as 3000.0. Control
    // characters are escaped, but Chinese text stays as plain UTF-8.
    const Case cases[] = {
        {json(CrawlTask{1, "https://a.test/", "1700000000", 0}),
         R"({"id":1,"base_url":"https://a.test/","created_at":"1700000000","page_count":0,"finished":null})"},
        {json(CrawlTask{2, "https://b.test", "1", 5, false}),
         R"({"id":2,"base_url":"https://b.test","created_at":"1","page_count":5,"finished":false})"},
        {json(page),
         R"({"id":7,"task_id":3,"url":"https://a.test/中","status_code":200,"title":"t\"\n\t","keywords":"k",)"
         R"("meta_description":"m","external_links":"[]","internal_links":"[\"https://a.test/b\"]","js_files":"[]",)"
         R"("css_files":"[]","parent_url":"","seo_audit":"[]","h1":"h1","h2":"","h3":"","content_type":"text/html",)"
         R"("page_size":1024,"created_at":"1700000000","error":"无法获取页面：x"})"},
        {crawl_page_row_to_json(page),
         R"({"content_type":"text/html","created_at":"1700000000","css_files":"[]","error":"无法获取页面：x",)"
         R"("external_links":"[]","h1":"h1",)"
         R"("h2":"","h3":"","id":7,"internal_links":"[\"https://a.test/b\"]","js_files":"[]","keywords":"k",)"
         R"("meta_description":"m","page_size":1024,"parent_url":"","seo_audit":"[]","status_code":200,"task_id":3,)"
         R"("title":"t\"\n\t","url":"https://a.test/中"})"},
        {json(TrackedKeyword{5, "seo", "bing", "a.test", "daily", 0, false, "1", -2, "", 0, -2}),
         R"({"id":5,"keyword":"seo","engine":"bing","target_domain":"a.test","frequency":"daily","next_run_at":0,)"
         R"("active":false,"created_at":"1","latest_position":-2,"latest_url":"","latest_checked_at":0,"prev_position":-2,"failures":0,)"
         R"("last_error_kind":"","last_error":"","last_error_at":0})"},
        {json(RankSnapshot{2, 100, -1, "", "", "manual", "[]"}),
         R"({"id":2,"checked_at":100,"position":-1,"ranking_url":"","title":"","source":"manual","serp_top10":"[]"})"},
        {json(WpPost{4, -1, "标题", "<p>x</p>", "", "a,b", "", "slug", "d\\"}),
         R"({"id":4,"wp_id":-1,"title":"标题","content":"<p>x</p>","category":"","tags":"a,b","featured_image":"",)"
         R"("permalink":"slug","meta_description":"d\\"})"},
        {json(PagePerf{"https://a.test/", 12.5, 0, NAN, 0.1, INFINITY, 3000, "good", 99}),
         R"({"url":"https://a.test/","ttfb":12.5,"fcp":0.0,"lcp":null,"cls":0.1,"inp":null,"load":3000.0,)"
         R"("score":"good","checked_at":99})"},
        {json(Backlink{9, "a.test", "https://b.test/\x01", "b.test", "", 5}),
         R"({"id":9,"from_domain":"a.test","to_url":"https://b.test/\u0001","to_domain":"b.test","anchor":"",)"
         R"("first_seen":5})"},
        {json(KeywordMetric{"seo", 1000, 40, "manual", 7}),
         R"({"keyword":"seo","volume":1000,"difficulty":40,"source":"manual","last_updated":7})"},
        {json(std::vector<CrawlTask>{}), "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_json(c.value), c.text);
    // The byte 0xff can't occur in UTF-8. The dump must put the replacement character in its place
    // instead of throwing, so one bad stored string doesn't lose the whole text.
    EXPECT_EQ(dump_json(json(CrawlTask{1, "bad\xff", "", 0})), R"({"id":1,"base_url":"bad�","created_at":"","page_count":0,"finished":null})");
}
