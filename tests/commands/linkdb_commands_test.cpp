// The link database commands through the dispatcher: rebuilt from a real crawl's stored pages,
// summarised and listed; keyword metrics recorded and listed; stored page measurements listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "commands/stored_crawl_fixture.hpp"
#include "database/linkdb_queries.hpp"

namespace {

using namespace qv_test;

// Rebuilds the link database from the pages of a served crawl and reads it back as a summary and a
// list, then does the same kind of store and read for keyword metrics and page measurements. SetUp
// offers two pages that link to each other and to other hosts; crawl() gives the task id that the
// link commands work on. Nothing shows in the summary or the list until rebuild_link_db has run.
// Some tests rewrite external_links with SQL between the crawl and the rebuild, to give the
// rebuild exact or odd input.
struct LinkDbCommands : StoredCrawl {
    void SetUp() override {
        serve("/", "Home", {"/a", "https://ext.example/one", "https://ext.example/two", "https://other.example/"});
        serve("/a", "A", {"/", "https://ext.example/one", "https://EXT.example:8443/three"});
    }

    // The rows of a link list as (from_domain, to_url, to_domain, anchor), sorted.
    std::multiset<std::tuple<std::string, std::string, std::string, std::string>> links(const json& rows) {
        std::multiset<std::tuple<std::string, std::string, std::string, std::string>> out;
        for (const auto& r : rows) out.emplace(r["from_domain"], r["to_url"], r["to_domain"], r["anchor"]);
        return out;
    }
};

TEST_F(LinkDbCommands, RebuildStoresEveryExternalLinkAndSummarisesByDomain) {
    const auto task = crawl();
    const json id = {{"taskId", task}};
    // Comparing the dumped text fixes the order of the members too, not just their values.
    EXPECT_EQ(call_ok(app, "get_link_db_summary", id).dump(), R"({"total":0,"domains":0,"top":[]})")
        << "nothing before the first rebuild";
    EXPECT_EQ(call_ok(app, "get_backlinks_list", id).dump(), "[]");

    EXPECT_EQ(call_ok(app, "rebuild_link_db", id), nullptr);
    // Three external links from the home page and two from /a make 5; the links between the two
    // pages are not counted. Case and port do not split a domain, so one, two, one again and
    // EXT.example:8443/three give ext.example 4.
    EXPECT_EQ(call_ok(app, "get_link_db_summary", id).dump(),
              R"({"total":5,"domains":2,"top":[["ext.example",4],["other.example",1]]})");
    const json rows = call_ok(app, "get_backlinks_list", id);
    ASSERT_EQ(rows.size(), 5u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : rows[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "from_domain", "to_url", "to_domain", "anchor", "first_seen"}));
    // Row 0 has the highest id and row 4 the lowest; the id check after the second rebuild relies
    // on this order.
    EXPECT_GT(rows[0]["id"], rows[4]["id"]) << "newest first";
    EXPECT_EQ(links(rows), (decltype(links(rows)){
                               {"127.0.0.1", "https://ext.example/one", "ext.example", ""},
                               {"127.0.0.1", "https://ext.example/one", "ext.example", ""},
                               {"127.0.0.1", "https://ext.example/two", "ext.example", ""},
                               // Stored as a browser reads the page's links: host in lower case, the
                               // slash of an empty path kept.
                               {"127.0.0.1", "https://ext.example:8443/three", "ext.example", ""},
                               {"127.0.0.1", "https://other.example/", "other.example", ""},
                           }));

    // A second rebuild replaces the rows with the same links under new ids.
    ASSERT_EQ(call_ok(app, "rebuild_link_db", id), nullptr);
    // A null limit counts as no limit given, so all five rows come back.
    const json again = call_ok(app, "get_backlinks_list", {{"taskId", task}, {"limit", nullptr}});
    EXPECT_EQ(links(again), links(rows));
    // The lowest new id is compared with the highest old one, so every new row must have got a
    // fresh id.
    EXPECT_GT(again[4]["id"], rows[0]["id"]);

    // Zero is a real limit and gives no rows, a negative one lifts the limit, and one above the
    // row count gives what there is.
    const std::pair<json, std::size_t> limits[] = {{0, 0}, {2, 2}, {-1, 5}, {500, 5}};
    for (const auto& [limit, size] : limits)
        EXPECT_EQ(call_ok(app, "get_backlinks_list", {{"taskId", task}, {"limit", limit}}).size(), size) << limit;
}

TEST_F(LinkDbCommands, LinksWithoutAHostCountUnderTheEmptyDomain) {
    // The two updates below cover both crawled pages: the home page's url ends in a bare slash, so
    // only the other one matches '%/a'.
    const auto task = crawl();
    // Lists the crawl never writes: a relative link, elements that are no text, text that is no list.
    sql(R"(UPDATE crawl_pages SET external_links = '["not a url", 5, null, "mailto:me@ext.example", "https://ext.example/one"]' WHERE url NOT LIKE '%/a')");
    sql("UPDATE crawl_pages SET external_links = 'not json' WHERE url LIKE '%/a'");
    ASSERT_EQ(call_ok(app, "rebuild_link_db", {{"taskId", task}}), nullptr);
    // The 5 and the null are skipped, which leaves three strings. "not a url" and the mailto link
    // have no host, so they count together under the empty domain. The page whose text is not JSON
    // adds no rows and does not fail the rebuild.
    EXPECT_EQ(call_ok(app, "get_link_db_summary", {{"taskId", task}}).dump(),
              R"({"total":3,"domains":2,"top":[["",2],["ext.example",1]]})");
}

TEST_F(LinkDbCommands, ATaskWithoutPagesHasAnEmptyLinkDatabase) {
    crawl();
    // No crawl here has the id 4242. The pages stored just before belong to another task, so the
    // empty results also show that the rebuild picks its pages by task.
    EXPECT_EQ(call_ok(app, "rebuild_link_db", {{"taskId", 4242}}), nullptr);
    EXPECT_EQ(call_ok(app, "get_link_db_summary", {{"taskId", 4242}}).dump(), R"({"total":0,"domains":0,"top":[]})");
    EXPECT_EQ(call_ok(app, "get_backlinks_list", {{"taskId", 4242}, {"limit", -1}}).dump(), "[]");
}

// A rebuild takes seconds on a large crawl: it runs on a connection of its own, so it finishes
// even while another command holds the main connection all along.
TEST_F(LinkDbCommands, RebuildLeavesTheMainConnectionToOtherCommands) {
    const auto task = crawl();
    // The guard lives to the end of the test, so the connection stays taken during the whole
    // rebuild. The count is then read through it, which shows that rows written on the other
    // connection are visible on this one.
    auto held = db->conn();
    EXPECT_EQ(call_ok(app, "rebuild_link_db", {{"taskId", task}}), nullptr);
    EXPECT_EQ(tessaloom::database::query_int64(*held, "SELECT COUNT(*) FROM backlinks WHERE task_id = ?1", task).value(), 5);
}

TEST_F(LinkDbCommands, TopListsTheFiftyMostLinkedDomains) {
    const auto task = crawl();
    json many = json::array();
    // d / 30 is 0 for the first thirty domains and 1 for the rest, so 30 domains get one link and
    // 30 get two: 30 + 60 = 90 links over 60 domains.
    for (int d = 0; d < 60; ++d)
        for (int n = 0; n <= d / 30; ++n) many.push_back("https://d" + std::to_string(d) + ".example/" + std::to_string(n));
    sql("UPDATE crawl_pages SET external_links = '" + many.dump() + "' WHERE url NOT LIKE '%/a'");
    // Emptied so that the links /a was served with do not add to the counts.
    sql("UPDATE crawl_pages SET external_links = '[]' WHERE url LIKE '%/a'");
    ASSERT_EQ(call_ok(app, "rebuild_link_db", {{"taskId", task}}), nullptr);
    const json summary = call_ok(app, "get_link_db_summary", {{"taskId", task}});
    EXPECT_EQ(summary["total"], 90);
    EXPECT_EQ(summary["domains"], 60);
    // Only the list is cut to fifty; total and domains above still count everything. The 30
    // domains with two links fill places 0 to 29, and 20 of those with one link take the rest, so
    // the count drops at index 30.
    ASSERT_EQ(summary["top"].size(), 50u);
    EXPECT_EQ(summary["top"][0][1], 2) << "the domains linked twice come first";
    EXPECT_EQ(summary["top"][29][1], 2);
    EXPECT_EQ(summary["top"][30][1], 1);
}

TEST_F(LinkDbCommands, KeywordMetricsAreOneRowPerKeywordAndSource) {
    // An empty list is accepted and stores nothing.
    EXPECT_EQ(call_ok(app, "record_keyword_metrics", {{"items", json::array()}}), nullptr);
    EXPECT_EQ(call_ok(app, "get_keyword_metrics_list").dump(), "[]");
    ASSERT_EQ(call_ok(app, "record_keyword_metrics", {{"items", {{"seo", 100, 30, "manual"}}}}), nullptr);
    // The first item overwrites the 100 and 30 stored above, since keyword and source are the
    // same. "gsc" makes a second row for the same keyword, and "SEO " a third, because keywords
    // are neither trimmed nor put into lower case.
    ASSERT_EQ(call_ok(app, "record_keyword_metrics",
                      {{"items", {{"seo", 200, 40, "manual"}, {"seo", 50, 10, "gsc"}, {"SEO ", 300, 70, "manual"}}}}),
              nullptr);
    const json list = call_ok(app, "get_keyword_metrics_list", {{"limit", nullptr}});
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : list[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"keyword", "volume", "difficulty", "source", "last_updated"}));
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::string>> got;
    for (const auto& m : list) got.emplace_back(m["keyword"], m["volume"], m["difficulty"], m["source"]);
    EXPECT_EQ(got, (decltype(got){{"SEO ", 300, 70, "manual"}, {"seo", 200, 40, "manual"}, {"seo", 50, 10, "gsc"}}));
    EXPECT_EQ(call_ok(app, "get_keyword_metrics_list", {{"limit", 2}}).size(), 2u);
    EXPECT_EQ(call_ok(app, "get_keyword_metrics_list", {{"limit", 0}}).dump(), "[]");

    // A malformed item rejects the whole call: the good item beside it is not stored either.
    const std::string prefix = "invalid args `items` for command `record_keyword_metrics`: ";
    // One fault per entry: a map in place of a tuple, too few or too many values, a wrong type at
    // one place, and a map in place of the whole list. Numbers are not converted: both 1.5 and "1"
    // are refused.
    const std::pair<json, std::string> bad[] = {
        {json::array({{{"keyword", "k"}}}), "invalid type: map, expected a tuple of size 4"},
        {json::array({{"k", 1, 2}}), "invalid length 3, expected a tuple of size 4"},
        {json::array({{"k", 1, 2, "s", "x"}}), "invalid length 5, expected a tuple of size 4"},
        {json::array({{"k", 1.5, 2, "s"}}), "invalid type: floating point `1.5`, expected i64"},
        {json::array({{"k", "1", 2, "s"}}), "invalid type: string \"1\", expected i64"},
        {json::array({{"k", 1, 2, nullptr}}), "invalid type: null, expected a string"},
        {json::object(), "invalid type: map, expected a sequence"},
    };
    for (const auto& [items, detail] : bad) {
        json with_good = items;
        // The good item goes in front, so code that stored items while reading them would have
        // written "fresh" before it met the bad one, and the count after the loop would be 4.
        if (with_good.is_array()) with_good.insert(with_good.begin(), json::array({"fresh", 999, 1, "manual"}));
        EXPECT_EQ(call_error(app, "record_keyword_metrics", {{"items", with_good}}), prefix + detail) << items.dump();
    }
    EXPECT_EQ(call_ok(app, "get_keyword_metrics_list").size(), 3u) << "nothing was stored by a rejected call";
}

TEST_F(LinkDbCommands, PagePerformanceSlowestFirst) {
    const auto task = crawl();
    {
        // The inner block gives the connection back before get_page_perf is called.
        auto conn = db->conn();
        // Only the first element spells out std::pair; the element type of the list is deduced
        // from it. The slow page is stored in the middle, so the expected order cannot come from
        // the order of storing.
        for (const auto& [url, lcp] : {std::pair{"https://p.test/fast", 900.0}, {"https://p.test/slow", 5200.0},
                                       {"https://p.test/none", 0.0}})
            ASSERT_TRUE(tessaloom::database::upsert_page_perf(
                *conn, task, url, {url, 80, 400, lcp, 0.05, 120, 1500, lcp > 4000 ? "poor" : "good", 1700000000}));
    }
    const json perf = call_ok(app, "get_page_perf", {{"taskId", task}});
    ASSERT_EQ(perf.size(), 3u);
    // Whole numbers such as 80 come back as 80.0, while checked_at stays an integer.
    EXPECT_EQ(perf[0].dump(),
              R"({"url":"https://p.test/slow","ttfb":80.0,"fcp":400.0,"lcp":5200.0,"cls":0.05,"inp":120.0,"load":1500.0,"score":"poor","checked_at":1700000000})");
    EXPECT_EQ(perf[1]["url"], "https://p.test/fast");
    // An lcp of 0 sorts last, as the smallest value.
    EXPECT_EQ(perf[2]["url"], "https://p.test/none");
    EXPECT_EQ(call_ok(app, "get_page_perf", {{"taskId", task + 1}}).dump(), "[]");
}

}  // namespace
