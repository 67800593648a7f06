// Crawl history, page lists, slices, summary and link count through the dispatcher, against a
// database filled by a real crawl of a loopback site.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "commands/stored_crawl_fixture.hpp"

namespace {

using namespace qv_test;
using unordered = nlohmann::json;  // compares objects whatever their key order

// While alive, this thread is held to file permissions even when it runs as root (as CI does):
// root passes them through CAP_DAC_OVERRIDE, which capabilities keep per thread.
class HeldToFilePermissions {
public:
    // Saves the thread's capabilities, then clears two of them from the effective set only. They
    // stay in the permitted set, which is what lets the destructor raise them again. For an
    // ordinary user the bits are already clear and nothing changes.
    HeldToFilePermissions() {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        // The 64 capability bits are split over two 32-bit words. CAP_DAC_OVERRIDE is number 1 and
        // CAP_FOWNER number 3, so both lie in the first word and the second is passed on
        // unchanged.
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_FOWNER));
        syscall(SYS_capset, &header_, held);
    }
    // Restores the calling thread, so the object must end on the thread that created it.
    ~HeldToFilePermissions() { syscall(SYS_capset, &header_, saved_); }
    // A copy would put the saved capabilities back when it ended, lifting the restriction while
    // the original was still alive.
    HeldToFilePermissions(const HeldToFilePermissions&) = delete;
    HeldToFilePermissions& operator=(const HeldToFilePermissions&) = delete;

private:
    // The 0 is the process id field and means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface fills two of these structures, so a single one would be written
    // past its end.
    __user_cap_data_struct saved_[2]{};
};

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// An application of its own on the database file at `path`, as a second start of the program.
struct OtherStart {
    std::shared_ptr<tessaloom::database::DbState> db;
    std::shared_ptr<tessaloom::platform::AppCore> core = std::make_shared<tessaloom::platform::AppCore>();
    tessaloom::platform::AppHandle app{core};
    // Members are built in the order they are declared: db from the path, then core, then app,
    // which needs core. The database file itself is opened later, by the first call that asks for
    // a connection.
    explicit OtherStart(const fs::path& path) : db(std::make_shared<tessaloom::database::DbState>(path.string())) {
        core->self = core;
        app.manage(db);
    }
};

struct StoredHistory : StoredCrawl {
    // Four pages: three answer 200, one 404; five external links in all, one of them twice.
    void SetUp() override {
        // Three external links here and two on /a make the five that the link count expects. When
        // a test spoils this page's list, the two on /a are what remains.
        serve("/", "Home", {"/a", "/b", "/missing", "https://ext.example/one", "https://ext.example/two",
                            "https://other.example/"});
        serve("/a", "A", {"/", "https://ext.example/one", "https://EXT.example:8443/three"});
        serve("/b", "B", {"/a"});
        serve("/missing", "Gone", {}, 404);
    }

    // Keeps the order of the rows, so a test can check the order and the choice of rows with one
    // comparison.
    std::vector<std::int64_t> ids_of(const json& rows) {
        std::vector<std::int64_t> ids;
        for (const auto& r : rows) ids.push_back(r["id"].get<std::int64_t>());
        return ids;
    }
};

TEST_F(StoredHistory, HistoryListsTasksNewestFirstWithLivePageCounts) {
    EXPECT_EQ(call_ok(app, "get_crawl_history").dump(), "[]");
    const auto first = crawl("/");
    ASSERT_EQ(last_records, 4u);
    const auto second = crawl("/b");
    // The number is kept for the comparison with the history further down, where it must equal the
    // live count of the second task.
    const auto second_pages = last_records;
    ASSERT_NE(first, second);
    // The stored count is what an interrupted crawl leaves behind; the history counts live.
    sql("UPDATE crawl_tasks SET page_count = 0");
    // The second crawl stored /b as well, so the task id is needed to spare its row. The first
    // task then has 4 - 1 = 3 pages, while its stored count says 0.
    sql("DELETE FROM crawl_pages WHERE task_id = " + std::to_string(first) + " AND url LIKE '%/b'");

    const json history = call_ok(app, "get_crawl_history");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["id"], second);
    EXPECT_EQ(history[0]["base_url"], server.url("/b"));
    EXPECT_EQ(history[0]["page_count"], second_pages);
    EXPECT_EQ(history[1]["id"], first);
    EXPECT_EQ(history[1]["page_count"], 3);
    std::vector<std::string> keys;
    for (const auto& [key, value] : history[1].items()) keys.push_back(key);
    // The order of the keys is part of what is checked, not only their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "base_url", "created_at", "page_count", "finished"}));
    EXPECT_EQ(history[1]["finished"], true) << "the crawl ran to its end";
    const auto created = history[1]["created_at"].get<std::string>();
    // all_of is true for an empty string, so emptiness has to be ruled out separately before the
    // digits are checked.
    EXPECT_FALSE(created.empty());
    EXPECT_TRUE(std::all_of(created.begin(), created.end(), [](char c) { return c >= '0' && c <= '9'; })) << created;
}

TEST_F(StoredHistory, SlicesFollowStorageOrderWithSortedKeysAndTheTotal) {
    const auto task = crawl();
    const json all = call_ok(app, "get_crawl_task_pages", {{"taskId", task}});
    ASSERT_EQ(all.size(), 4u);
    // Ascending ids are what storage order means here. The list is kept because the offset cases
    // near the end of this test pick their expected rows from it.
    const auto ids = ids_of(all);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    std::vector<std::string> field_order;
    for (const auto& [key, value] : all[0].items()) field_order.push_back(key);
    EXPECT_EQ(field_order.front(), "id");
    // The failure reason came after the stored columns every older row has.
    EXPECT_EQ(field_order[field_order.size() - 2], "created_at");
    EXPECT_EQ(field_order.back(), "error");
    EXPECT_EQ(field_order.size(), 20u);
    EXPECT_TRUE(all[0]["external_links"].is_string()) << "lists travel as the stored JSON text";
    EXPECT_TRUE(all[0]["seo_audit"].is_string());

    // The crawl answered its pages without their audits (storage has them), in the record's order.
    ASSERT_EQ(last_answer.size(), 4u);
    // These records have 17 keys against the 20 of a stored row: id, created_at and seo_audit are
    // in the stored row and not here.
    for (const auto& record : last_answer) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : record.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"url", "status_code", "title", "keywords", "meta_description",
                                                  "external_links", "internal_links", "js_files", "css_files",
                                                  "parent_url", "h1", "h2", "h3", "content_type", "page_size",
                                                  "word_count", "error"}));
    }

    // The workbench's loop: slices until the total is reached give every page once, in order,
    // each row the same as in the whole list but with its keys in ascending byte order.
    json joined = json::array();
    // With four pages and slices of three, the loop asks for offsets 0 and 3 and gets three rows,
    // then one.
    for (std::int64_t offset = 0; offset < 4; offset += 3) {
        const json slice = call_ok(app, "get_crawl_task_pages_paged", {{"taskId", task}, {"offset", offset}, {"limit", 3}});
        // This 2 is the number of keys in the answer, rows and total, and not a number of rows.
        ASSERT_EQ(slice.size(), 2u);
        EXPECT_EQ(slice.begin().key(), "rows");
        EXPECT_EQ(slice["total"], 4);
        for (const auto& row : slice["rows"]) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : row.items()) keys.push_back(key);
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
            EXPECT_EQ(keys.size(), 20u);
            joined.push_back(row);
        }
    }
    // Both sides are parsed again into a type that ignores key order, because slices sort their
    // keys and the whole list does not. The order of the rows still counts.
    EXPECT_EQ(unordered::parse(joined.dump()), unordered::parse(all.dump()));

    // The link graph's form: the same pages in the same order, with only what the graph draws;
    // `graph` false is the whole list.
    const json graph = call_ok(app, "get_crawl_task_pages", {{"taskId", task}, {"graph", true}});
    ASSERT_EQ(graph.size(), all.size());
    for (std::size_t i = 0; i < graph.size(); ++i) {
        json expected;
        // The keys are added in the order the answer must have, since the comparison below is
        // between the printed texts.
        for (const char* key : {"url", "title", "status_code", "internal_links", "parent_url"}) expected[key] = all[i][key];
        EXPECT_EQ(graph[i].dump(), expected.dump()) << i;
    }
    EXPECT_EQ(call_ok(app, "get_crawl_task_pages", {{"taskId", task}, {"graph", false}}), all);

    // One address: its stored page whole (the audit the window shows on selection), and nothing
    // for an address the task does not hold, whatever its likeness.
    const json one = call_ok(app, "get_crawl_task_pages_paged",
                             {{"taskId", task}, {"offset", 0}, {"limit", 1}, {"url", all[2]["url"]}});
    // The total follows the address filter, so it is 1 and not the task's 4.
    EXPECT_EQ(one["total"], 1);
    ASSERT_EQ(one["rows"].size(), 1u);
    EXPECT_EQ(unordered::parse(one["rows"][0].dump()), unordered::parse(all[2].dump()));
    // None of these may match. The % would match every page if the address were used as a LIKE
    // pattern, and the added slash shows that a near miss is not accepted.
    for (const std::string& other : {all[2]["url"].get<std::string>() + "/", std::string("%"), std::string("")})
        EXPECT_EQ(call_ok(app, "get_crawl_task_pages_paged", {{"taskId", task}, {"offset", 0}, {"limit", 1}, {"url", other}})
                      .dump(),
                  R"({"rows":[],"total":0})")
            << other;

    // A limit of 0 gives no rows, and so does an offset at or past the end. A negative limit means
    // no limit, so {1, -1} gives the last three rows. A negative offset counts as 0. The total
    // stays 4 throughout.
    const struct {
        std::int64_t offset, limit;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {0, 0, {}},
        {4, 10, {}},
        {100, 2, {}},
        {1, -1, {ids[1], ids[2], ids[3]}},
        {-5, 2, {ids[0], ids[1]}},
    };
    for (const auto& c : cases) {
        const json slice =
            call_ok(app, "get_crawl_task_pages_paged", {{"taskId", task}, {"offset", c.offset}, {"limit", c.limit}});
        EXPECT_EQ(ids_of(slice["rows"]), c.expected) << "offset " << c.offset << " limit " << c.limit;
        EXPECT_EQ(slice["total"], 4) << "offset " << c.offset << " limit " << c.limit;
    }
}

TEST_F(StoredHistory, SlicesLeaveOutTheAuditAndTheListsWhenAsked) {
    const auto task = crawl();
    const json all = call_ok(app, "get_crawl_task_pages", {{"taskId", task}});
    ASSERT_EQ(all.size(), 4u);
    const std::vector<std::string> lists = {"external_links", "internal_links", "js_files", "css_files"};
    // Both options default to true: giving neither and giving both as true must produce the same
    // full rows. The two can also be switched off independently of each other.
    const struct {
        json options;
        std::vector<std::string> left_out;
    } cases[] = {
        {json::object(), {}},
        {{{"audit", true}, {"lists", true}}, {}},
        {{{"audit", false}}, {"seo_audit"}},
        {{{"lists", false}}, lists},
        {{{"audit", false}, {"lists", false}}, {"seo_audit", "external_links", "internal_links", "js_files", "css_files"}},
    };
    for (const auto& c : cases) {
        json args = {{"taskId", task}, {"offset", 1}, {"limit", 2}};
        args.update(c.options);
        const json slice = call_ok(app, "get_crawl_task_pages_paged", args);
        EXPECT_EQ(slice["total"], 4) << c.options;
        ASSERT_EQ(slice["rows"].size(), 2u) << c.options;
        for (std::size_t i = 0; i < 2; ++i) {
            // The slice starts at offset 1, so its row i is row i + 1 of the whole list. The
            // expected row is that full row with the left-out keys removed, which also proves that
            // no other field was lost.
            json expected = unordered::parse(all[i + 1].dump());
            for (const auto& key : c.left_out) expected.erase(key);
            const json& row = slice["rows"][i];
            EXPECT_EQ(unordered::parse(row.dump()), expected) << c.options << " row " << i;
            std::vector<std::string> keys;
            for (const auto& [key, value] : row.items()) keys.push_back(key);
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.options;
        }
    }

    // The one page the window shows: its audit and lists by address, while the rows it holds
    // were read without them.
    const json one = call_ok(app, "get_crawl_task_pages_paged",
                             {{"taskId", task}, {"offset", 0}, {"limit", 1}, {"url", all[1]["url"]}});
    ASSERT_EQ(one["rows"].size(), 1u);
    // The request names neither option, so the audit and the lists come with the page by default.
    EXPECT_EQ(one["rows"][0]["seo_audit"], all[1]["seo_audit"]);
    EXPECT_EQ(one["rows"][0]["internal_links"], all[1]["internal_links"]);
}

// Chinese characters, CJK punctuation or full-width forms (the circled numbers of the check names
// are neither).
bool has_cjk(const std::string& utf8) {
    // Tests every byte as a possible start of a three-byte character, with i + 2 keeping the reads
    // inside the string. ASCII and continuation bytes fail the lead-byte test, so moving one byte
    // at a time is enough. Four-byte characters are not looked at.
    for (std::size_t i = 0; i + 2 < utf8.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if ((b0 & 0xF0) != 0xE0) continue;
        // Takes 4, 6 and 6 bits from the three bytes. For 标, E6 A0 87 gives 0x6000 + 0x800 + 0x7 =
        // 0x6807, inside the first range. For ①, E2 91 A0 gives 0x2460, outside all three.
        const unsigned cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
        if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF00 && cp <= 0xFFEF))
            return true;
    }
    return false;
}

TEST_F(StoredHistory, AuditsOfACrawlInChineseAreReadInTheLanguageOfTheRequest) {
    const auto task = crawl("/", "zh-CN");
    // Returns the audit text of the first row. The presence of an offset selects the paged
    // command, whose rows sit under a key; the other command answers a bare list. An empty answer
    // fails the test and returns an empty string instead of indexing into nothing.
    auto audit_of = [&](const json& args) {
        json a = args;
        a["taskId"] = task;
        const json answer = call_ok(app, a.contains("offset") ? "get_crawl_task_pages_paged" : "get_crawl_task_pages", a);
        const json& rows = answer.is_array() ? answer : answer["rows"];
        EXPECT_FALSE(rows.empty());
        return rows.empty() ? std::string() : rows[0]["seo_audit"].get<std::string>();
    };
    const json one_page_en = {{"offset", 0}, {"limit", 1}, {"url", server.url("/")}, {"locale", "en-US"}};
    json one_page_zh = one_page_en;
    one_page_zh["locale"] = "zh-CN";

    const std::string en = audit_of(one_page_en);
    const json en_checks = json::parse(en);
    // This must stop the test on failure, because the loop below reads 25 entries by index.
    ASSERT_EQ(en_checks.size(), 25u);
    EXPECT_EQ(en_checks[0]["name"], "① Title Tag");
    EXPECT_FALSE(has_cjk(en)) << en;
    // No address is given here, so this compares the first row of the list, which is the start
    // page that one_page_en names by address.
    EXPECT_EQ(audit_of({{"locale", "en-US"}}), en) << "the whole list reads the same audit";
    EXPECT_EQ(audit_of({{"offset", 0}, {"limit", 1}, {"locale", "en-US"}}), en);
    EXPECT_EQ(audit_of({{"offset", 0}, {"limit", 1}}), en) << "English, as the interface, when no language is named";

    const json zh_checks = json::parse(audit_of(one_page_zh));
    ASSERT_EQ(zh_checks.size(), 25u);
    EXPECT_EQ(zh_checks[0]["name"], "① Title 标签");
    // Only the texts may differ between languages. A check's verdict and its score come from the
    // page and must be the same in both.
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(zh_checks[i]["status"], en_checks[i]["status"]) << i;
        EXPECT_EQ(zh_checks[i]["score"], en_checks[i]["score"]) << i;
    }

    // An audit stored as texts by an older version reads as it was stored, whatever the language.
    const std::string old_texts =
        R"([{"name":"① Title 标签","status":"good","status_text":"良好","score":10,"description":"旧","fix_hint":"","examples":[]}])";
    // The stored text contains no single quote, so it can be placed in the statement as it is.
    // Every page of the task gets it, so the first row has it whichever way it is read.
    sql("UPDATE crawl_pages SET seo_audit = '" + old_texts + "' WHERE task_id = " + std::to_string(task));
    EXPECT_EQ(audit_of(one_page_en), old_texts);
    EXPECT_EQ(audit_of({{"locale", "en-US"}}), old_texts);
}

TEST_F(StoredHistory, ATaskWithoutPagesAnswersEmptyValues) {
    // The crawl puts another task's pages in the database, so the empty answers below show that
    // the task id is respected and not merely that nothing is stored.
    crawl();
    for (const std::int64_t task : {std::int64_t{9999}, std::int64_t{-1}}) {
        EXPECT_EQ(call_ok(app, "get_crawl_task_pages", {{"taskId", task}}).dump(), "[]");
        EXPECT_EQ(call_ok(app, "get_crawl_task_pages_paged", {{"taskId", task}, {"offset", 0}, {"limit", 2000}}).dump(),
                  R"({"rows":[],"total":0})");
        EXPECT_EQ(call_ok(app, "get_crawl_task_summary", {{"taskId", task}}).dump(),
                  R"({"total":0,"success":0,"fail":0,"link_count":0})");
        EXPECT_EQ(call_ok(app, "get_crawl_task_link_count", {{"taskId", task}}).dump(), "0");
    }
}

TEST_F(StoredHistory, SummaryCountsBothStatusClasses) {
    const auto task = crawl();
    // link_count is 0 here although the crawl stored five external links. Those are counted by
    // get_crawl_task_link_count, tested below.
    EXPECT_EQ(call_ok(app, "get_crawl_task_summary", {{"taskId", task}}).dump(),
              R"({"total":4,"success":3,"fail":1,"link_count":0})");
    sql("UPDATE crawl_pages SET status_code = 0 WHERE url LIKE '%/b'");  // a page that never answered
    // Status 0 counts as a failure, so /b moves over and 3 + 1 becomes 2 + 2, with the total
    // unchanged.
    EXPECT_EQ(call_ok(app, "get_crawl_task_summary", {{"taskId", task}}).dump(),
              R"({"total":4,"success":2,"fail":2,"link_count":0})");
}

TEST_F(StoredHistory, LinkCountAddsEveryStoredListAndCountsUnreadableTextAsNone) {
    const auto task = crawl();
    EXPECT_EQ(call_ok(app, "get_crawl_task_link_count", {{"taskId", task}}), 5);
    // Replaces the start page's list only: the three NOT LIKE conditions leave out the other
    // pages, whose addresses end in /a, /b and /missing. It then returns the new count for the
    // whole task.
    const auto count_after = [&](const std::string& home_links) {
        sql("UPDATE crawl_pages SET external_links = '" + home_links + "' WHERE url NOT LIKE '%/a' AND url NOT LIKE '%/b'"
            " AND url NOT LIKE '%/missing'");
        return call_ok(app, "get_crawl_task_link_count", {{"taskId", task}}).get<std::int64_t>();
    };
    // The start page adds nothing and the two links of /a remain. The same holds for the next two
    // texts: an object is not a list even if it contains one, and a list followed by other text is
    // not valid JSON.
    EXPECT_EQ(count_after("not json"), 2);
    EXPECT_EQ(count_after(R"({"links":[1,2,3]})"), 2);
    EXPECT_EQ(count_after("[1,2] trailing"), 2);
    // The five elements of the list plus the two links of /a make 7. Null, the repeated text and
    // the empty object each count as one.
    EXPECT_EQ(count_after(R"([1,null,"x","x",{}])"), 7) << "every element counts, repeats included";
}

TEST_F(StoredHistory, AStoredRowThatCannotBeReadFailsTheWholeList) {
    const auto task = crawl();
    // SQLite stores a blob unchanged even in a text column, so the row is valid for the database
    // but not for the code that reads a title.
    sql("UPDATE crawl_pages SET title = X'41' WHERE url LIKE '%/b'");  // a blob where text belongs
    const auto whole = call_error(app, "get_crawl_task_pages", {{"taskId", task}});
    EXPECT_FALSE(whole.empty());
    // The wording is not fixed by this test, but both commands must fail with the same one. The
    // paged command must not return the three readable rows as if they were all there is.
    EXPECT_EQ(call_error(app, "get_crawl_task_pages_paged", {{"taskId", task}, {"offset", 0}, {"limit", 10}}), whole);
    EXPECT_EQ(call_ok(app, "get_crawl_task_summary", {{"taskId", task}})["total"], 4) << "counts do not read the row";
}

TEST_F(StoredHistory, ArgumentsAreCheckedBeforeAnyDatabaseWork) {
    // Each message names the argument, the command and what was found. Numbers given as text or
    // with a fraction are not converted, and the last id is 2^63, one more than a signed 64-bit
    // integer can hold.
    const struct {
        const char* command;
        json args;
        std::string error;
    } cases[] = {
        {"get_crawl_task_pages_paged", {{"taskId", 1}, {"offset", 2.5}, {"limit", 10}},
         "invalid args `offset` for command `get_crawl_task_pages_paged`: invalid type: floating point `2.5`, expected i64"},
        {"get_crawl_task_pages_paged", {{"taskId", 1}, {"offset", "2"}, {"limit", 10}},
         "invalid args `offset` for command `get_crawl_task_pages_paged`: invalid type: string \"2\", expected i64"},
        {"get_crawl_task_pages_paged", {{"taskId", 1}, {"limit", 10}},
         "invalid args `offset` for command `get_crawl_task_pages_paged`: command get_crawl_task_pages_paged missing "
         "required key offset"},
        {"get_crawl_task_pages_paged", {{"taskId", 1}, {"offset", 0}, {"limit", nullptr}},
         "invalid args `limit` for command `get_crawl_task_pages_paged`: invalid type: null, expected i64"},
        {"get_crawl_task_pages", {{"taskId", true}},
         "invalid args `taskId` for command `get_crawl_task_pages`: invalid type: boolean `true`, expected i64"},
        {"get_crawl_task_pages", {{"taskId", 1}, {"graph", 1}},
         "invalid args `graph` for command `get_crawl_task_pages`: invalid type: integer `1`, expected a boolean"},
        {"get_crawl_task_summary", json::object(),
         "invalid args `taskId` for command `get_crawl_task_summary`: command get_crawl_task_summary missing required "
         "key taskId"},
        {"get_crawl_task_link_count", {{"taskId", 9223372036854775808ull}},
         "invalid args `taskId` for command `get_crawl_task_link_count`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
    };
    for (const auto& c : cases) EXPECT_EQ(call_error(app, c.command, c.args), c.error) << c.command;
    // The fixture's database is opened on first use and this test runs no crawl, so a file here
    // would mean that some command reached the database before checking its arguments.
    EXPECT_FALSE(fs::exists(dir / "crawler.db")) << "no call opened the database";
}

TEST_F(StoredHistory, EveryDatabaseCommandAnswersWhenTheDatabaseCannotBeOpened) {
    // A separate application is needed because the one in the fixture has a database that works.
    auto core = std::make_shared<tessaloom::platform::AppCore>();
    core->self = core;
    const tessaloom::platform::AppHandle broken(core);
    broken.manage(std::make_shared<tessaloom::database::DbState>(dir.string()));  // a folder, not a file
    // The arguments are all valid, so that the calls get past the argument checks and fail at the
    // database.
    const std::pair<const char*, json> calls[] = {
        {"get_crawl_history", {{"locale", "zh-CN"}}},
        {"get_crawl_task_pages", {{"taskId", 1}, {"locale", "zh-CN"}}},
        {"get_crawl_task_pages", {{"taskId", 1}, {"graph", true}, {"locale", "zh-CN"}}},
        {"get_crawl_task_pages_paged", {{"taskId", 1}, {"offset", 0}, {"limit", 10}, {"locale", "zh-CN"}}},
        {"get_crawl_task_summary", {{"taskId", 1}, {"locale", "zh-CN"}}},
        {"get_crawl_task_link_count", {{"taskId", 1}, {"locale", "zh-CN"}}},
        {"rebuild_link_db", {{"taskId", 1}, {"locale", "zh-CN"}}},
        {"get_link_db_summary", {{"taskId", 1}, {"locale", "zh-CN"}}},
        {"get_backlinks_list", {{"taskId", 1}, {"locale", "zh-CN"}}},
        {"record_keyword_metrics", {{"items", json::array()}, {"locale", "zh-CN"}}},
        {"get_keyword_metrics_list", {{"locale", "zh-CN"}}},
        {"get_page_perf", {{"taskId", 1}, {"locale", "zh-CN"}}},
    };
    for (const auto& [command, args] : calls) EXPECT_EQ(call_error(broken, command, args), "数据库未初始化") << command;
    // Each answers in the caller's language, English when none is given.
    for (auto [command, args] : calls) {
        args["locale"] = "en-US";
        EXPECT_EQ(call_error(broken, command, args), "Database not initialised") << command;
    }
    EXPECT_EQ(call_error(broken, "get_page_perf", {{"taskId", 1}}), "Database not initialised");
    EXPECT_EQ(call_error(broken, "get_crawl_history", json::object()), "Database not initialised");
}

// A database in a folder nobody may write (copied off a CD, a locked-down profile, a file the
// user's account does not own): what it holds stays readable, and writes say why they fail.
TEST_F(StoredHistory, AReadOnlyDatabaseShowsItsCrawlsAndRefusesWritesInTheCallersLanguage) {
    const std::int64_t task = crawl("/");
    {
        auto conn = db->conn();
        // Moves everything from the write-ahead log into the main file and empties the log.
        // Without it, copying crawler.db alone could leave recent pages behind.
        ASSERT_TRUE(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    fs::copy_file(dir / "crawler.db", locked / "crawler.db");
    ::chmod((locked / "crawler.db").c_str(), 0444);
    ::chmod(locked.c_str(), 0555);

    auto read_only_db = std::make_shared<tessaloom::database::DbState>((locked / "crawler.db").string());
    {
        // The database is opened by the first call that needs it, here on this thread.
        HeldToFilePermissions held;
        // Proves that the permissions really hold on this thread. If the file could still be
        // opened for writing, the checks below would say nothing about a read-only database.
        ASSERT_LT(::open((locked / "crawler.db").c_str(), O_WRONLY), 0) << "the file must not be writable";
        // Opening happens inside this block on purpose: the restriction covers one thread and ends
        // with held, and the database keeps the read-only state it found while opening.
        ASSERT_TRUE(read_only_db->conn());
        EXPECT_TRUE(read_only_db->read_only());
    }
    auto core = std::make_shared<tessaloom::platform::AppCore>();
    core->self = core;
    const tessaloom::platform::AppHandle viewer(core);
    viewer.manage(read_only_db);

    const json history = call_ok(viewer, "get_crawl_history", {{"locale", "en-US"}});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["id"], task);
    const json slice =
        call_ok(viewer, "get_crawl_task_pages_paged", {{"taskId", task}, {"offset", 0}, {"limit", 10}});
    EXPECT_EQ(slice["total"], 4);
    EXPECT_EQ(call_ok(viewer, "get_crawl_task_summary", {{"taskId", task}})["total"], 4);

    const std::pair<const char*, json> writes[] = {
        {"delete_crawl_task", {{"taskId", task}}},
        {"clear_crawl_history", json::object()},
        {"rebuild_link_db", {{"taskId", task}}},
        {"add_tracked_keywords",
         {{"keywords", {"seo tool"}}, {"engine", "google"}, {"targetDomain", "example.com"}, {"frequency", "daily"}}},
        {"crawl_url", {{"url", server.url("/")}}},
        {"run_rank_check", {{"ids", {1}}}},
    };
    // Every write is tried in both languages. Because each must be refused, the order of the table
    // does not matter, and the history read afterwards must still show the one task.
    for (auto [command, args] : writes) {
        args["locale"] = "en-US";
        EXPECT_EQ(call_error(viewer, command, args), "The database is read-only; changes cannot be saved") << command;
        args["locale"] = "zh-CN";
        EXPECT_EQ(call_error(viewer, command, args), "数据库为只读，无法保存更改") << command;
    }
    EXPECT_EQ(call_ok(viewer, "get_crawl_history", json::object()).size(), 1u) << "nothing was deleted";
    ::chmod(locked.c_str(), 0755);
}

// The usual read-only database: the program's own log files lie beside it (a copy taken while the
// program ran, a file the user's account does not own) and every table is there, so nothing
// fails at set-up. It is told read-only at open all the same, shows everything it holds, the
// rows still in its log included, and refuses every write in the caller's language.
TEST_F(StoredHistory, AReadOnlyDatabaseWithItsLogFilesIsToldAtOpenAndRefusesEveryWrite) {
    crawl("/");
    crawl("/a");
    // A task that is only in the write-ahead log (the crawls' ends copied the log back).
    sql("INSERT INTO crawl_tasks (base_url, created_at, page_count) VALUES ('https://log-only.example', '1700000000', 0)");
    // An empty log would make this the same situation as the test before it, so the test stops if
    // the inserted row did not stay in the log.
    ASSERT_GT(fs::file_size(dir / "crawler.db-wal"), 0u);

    struct Case {
        const char* what;
        mode_t folder, file, logs;
    };
    // One obstacle is enough to make the database read-only. In the last case the file itself may
    // be written, but its folder and its logs may not.
    const Case cases[] = {
        {"the file cannot be written", 0755, 0444, 0644},
        {"nothing can be written", 0555, 0444, 0444},
        {"its log files cannot be written", 0555, 0644, 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The distance between c and the start of the table is its index, giving copy-0 to copy-2.
        // This works only because the loop takes c by reference.
        const fs::path folder = dir / ("copy-" + std::to_string(&c - cases));
        fs::create_directories(folder);
        // The log and its shared-memory file go along with the database. The folder is locked
        // last, since files could not be added to it afterwards.
        for (const char* name : {"crawler.db", "crawler.db-wal", "crawler.db-shm"})
            fs::copy_file(dir / name, folder / name);
        ::chmod((folder / "crawler.db").c_str(), c.file);
        ::chmod((folder / "crawler.db-wal").c_str(), c.logs);
        ::chmod((folder / "crawler.db-shm").c_str(), c.logs);
        ::chmod(folder.c_str(), c.folder);
        // Both snapshots are taken before anything opens the copy, so even a change made by merely
        // opening it would show at the end.
        const std::string file_before = bytes_of(folder / "crawler.db");
        const std::string log_before = bytes_of(folder / "crawler.db-wal");
        {
            OtherStart viewer(folder / "crawler.db");
            {
                HeldToFilePermissions held;  // the database is opened here, on this thread
                ASSERT_TRUE(viewer.db->conn());
                EXPECT_TRUE(viewer.db->read_only());
            }
            const json history = call_ok(viewer.app, "get_crawl_history", {{"locale", "en-US"}});
            // The two crawls and the inserted row. The last exists only in the log, so seeing it
            // first in the list proves that the log is read.
            ASSERT_EQ(history.size(), 3u);
            EXPECT_EQ(history[0]["base_url"], "https://log-only.example");
            // Entry 1 is the crawl of /a, the most recent real crawl and the one last_records
            // describes.
            const std::int64_t task = history[1]["id"];
            EXPECT_EQ(call_ok(viewer.app, "get_crawl_task_summary", {{"taskId", task}})["total"], last_records);

            const std::pair<const char*, json> writes[] = {
                {"delete_crawl_task", {{"taskId", task}}},
                {"clear_crawl_history", json::object()},
                {"crawl_url", {{"url", server.url("/")}}},
                {"rebuild_link_db", {{"taskId", task}}},
                {"add_tracked_keywords",
                 {{"keywords", {"seo tool"}}, {"engine", "google"}, {"targetDomain", "example.com"}, {"frequency", "daily"}}},
            };
            for (auto [command, args] : writes) {
                args["locale"] = "en-US";
                EXPECT_EQ(call_error(viewer.app, command, args), "The database is read-only; changes cannot be saved")
                    << command;
                args["locale"] = "zh-CN";
                EXPECT_EQ(call_error(viewer.app, command, args), "数据库为只读，无法保存更改") << command;
            }
            EXPECT_EQ(call_ok(viewer.app, "get_crawl_history", json::object()).size(), 3u) << "nothing was deleted";
        }
        // A plain comparison keeps a failure from printing whole binary files. The shared-memory
        // file is not compared.
        EXPECT_TRUE(bytes_of(folder / "crawler.db") == file_before) << "the file was written to";
        EXPECT_TRUE(bytes_of(folder / "crawler.db-wal") == log_before) << "its log was written to";
        ::chmod(folder.c_str(), 0755);
    }
}

// A damaged file is said to be damaged, in the caller's language, by every command that meets the
// damage (not "Database not initialised"), and the program never writes to it: the file is left
// byte for byte as it was, for the user to move away or restore.
TEST_F(StoredHistory, ADamagedDatabaseIsSaidToBeDamagedAndLeftAsItWas) {
    const std::int64_t task = crawl("/");
    std::int64_t pages_root = 0;
    {
        auto conn = db->conn();
        ASSERT_TRUE(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        // rootpage is the page where the table's tree starts. Damaging it hits the stored pages
        // while the file's header stays intact.
        auto st = conn->prepare("SELECT rootpage FROM sqlite_master WHERE name = 'crawl_pages'");
        ASSERT_TRUE(st && st->step().value_or(false));
        pages_root = st->int64(0).value_or(0);
    }
    // Page 1 holds the file header and the schema. A root there would make the second case the
    // same as the first.
    ASSERT_GT(pages_root, 1);
    // Taken after the log was copied back, so this one file holds the whole database and each case
    // can start from it.
    const std::string intact = bytes_of(dir / "crawler.db");

    struct Case {
        const char* what;
        std::size_t offset;  // where the damage starts
    };
    // SQLite numbers pages from 1, so page n starts at (n - 1) * 4096 for pages of that size. A
    // root page of 5, for example, would start at byte 16384.
    const Case cases[] = {
        {"its start was written over", 0},
        {"the pages' table is damaged", static_cast<std::size_t>(pages_root - 1) * 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("damaged-" + std::to_string(&c - cases));
        fs::create_directories(folder);
        std::string damaged = intact;
        // Overwrites one page's worth of bytes, stopping at the end of the file, with a text of 24
        // characters repeated by the remainder.
        for (std::size_t i = 0; i < 4096 && c.offset + i < damaged.size(); ++i)
            damaged[c.offset + i] = static_cast<char>("another program's bytes "[i % 24]);
        {
            // The stream has a block of its own so that it is closed, and its bytes written,
            // before the database is opened.
            std::ofstream out(folder / "crawler.db", std::ios::binary);
            out << damaged;
        }
        {
            OtherStart start(folder / "crawler.db");
            // The message carries the full path, so it has to be built anew for each folder.
            const std::string en = "The database file is damaged and cannot be read: " + (folder / "crawler.db").string() +
                                   ". The program has left it as it is; move it away (or put a backup in its place) "
                                   "and the program starts a new one.";
            const std::string zh = "数据库文件已损坏，无法读取：" + (folder / "crawler.db").string() +
                                   "。程序没有改动该文件；将它移走（或换回备份）后，程序会新建数据库。";
            // The reads the window makes when a stored crawl is opened: each answers or says the
            // file is damaged, and the damage is met at the latest when the pages are read.
            const std::pair<const char*, json> reads[] = {
                {"get_crawl_history", json::object()},
                {"get_crawl_task_summary", {{"taskId", task}}},
                {"get_crawl_task_link_count", {{"taskId", task}}},
                {"get_crawl_task_pages_paged", {{"taskId", task}, {"offset", 0}, {"limit", 100}}},
            };
            // With only the pages' table damaged, a read that does not touch it may still succeed,
            // so success is allowed for the first three. A failure, though, must give the damage
            // message and no other.
            for (auto [command, args] : reads) {
                args["locale"] = "en-US";
                const auto a = call(start.app, command, args);
                if (!a.ok) {
                    EXPECT_EQ(a.text, en) << command;
                }
                if (std::string(command) == "get_crawl_task_pages_paged") {
                    EXPECT_FALSE(a.ok) << "the pages are where the file is damaged";
                }
            }
            const std::pair<const char*, json> writes[] = {
                {"crawl_url", {{"url", server.url("/")}}},
                {"delete_crawl_task", {{"taskId", task}}},
                {"clear_crawl_history", json::object()},
                {"add_tracked_keywords",
                 {{"keywords", {"seo tool"}}, {"engine", "google"}, {"targetDomain", "example.com"}, {"frequency", "daily"}}},
            };
            // No exception is made for writes: in both cases, even where some reads still answer,
            // each must be refused with the damage message.
            for (auto [command, args] : writes) {
                args["locale"] = "en-US";
                EXPECT_EQ(call_error(start.app, command, args), en) << command;
                args["locale"] = "zh-CN";
                EXPECT_EQ(call_error(start.app, command, args), zh) << command;
            }
        }
        // Compared with the damaged bytes and not with the intact ones: neither a repair nor a new
        // database may have replaced them.
        EXPECT_TRUE(bytes_of(folder / "crawler.db") == damaged) << "the damaged file was written to";
    }
}

}  // namespace
