// The five analysis commands through the dispatcher, and detect_duplicates against a real
// database file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "commands/analysis.hpp"
#include "database/crawl_queries.hpp"
#include "database/db_state.hpp"
#include "platform/app_core.hpp"

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

// The analysis commands answer before dispatch returns; detect_duplicates, which reads the
// database, answers from a task.
platform::Answer call(const platform::AppHandle& app, const std::string& name, const std::string& args) {
    // The callback shares ownership of the promise, so an answer that arrives after the wait below
    // has given up still finds it alive.
    auto answered = std::make_shared<std::promise<platform::Answer>>();
    auto answer = answered->get_future();
    platform::Reply reply(name, [answered](platform::Answer a) { answered->set_value(std::move(a)); });
    platform::Call c{name, json::parse(args), reply};
    const app::CommandEntry* entry = app::find_command(name);
    EXPECT_NE(entry, nullptr) << name;
    // The function returns a value, so the fatal ASSERT macros can't be used; a failed check is
    // recorded and an empty answer returned by hand.
    if (!entry) return {};
    EXPECT_EQ(entry->kind, name == "detect_duplicates" ? app::CommandKind::async : app::CommandKind::sync) << name;
    app::dispatch(*entry, app, c);
    // A wait of zero seconds only looks at the state, which proves that a sync command answered
    // inside dispatch and not shortly after.
    if (entry->kind == app::CommandKind::sync) {
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
    }
    // The limit turns a command that never answers into a test failure instead of a hanging run.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << name << " did not answer";
        return {};
    }
    return answer.get();
}

// A failed answer carries error text, not JSON, so it is reported and a null value returned
// without parsing it.
json call_ok(const platform::AppHandle& app, const std::string& name, const std::string& args) {
    const auto answer = call(app, name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.text;
    return answer.ok ? json::parse(answer.text) : json();
}

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, which is why the template is a mutable
        // string.
        std::string tmpl = (fs::temp_directory_path() / "qv-analysis-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

// The rows separate a missing key from a wrong type and from a number out of range. A null for the
// required keyword counts as a wrong type, not as missing. 4294967296 is 2^32, one more than an
// unsigned 32-bit integer holds, so it is refused rather than wrapped to 0.
TEST(AnalysisCommands, WrongArgumentsAreRejectedBeforeTheCommandRuns) {
    const struct {
        const char* name;
        const char* args;
        std::string error;
    } cases[] = {
        {"analyze_page", R"({"html":5,"url":"u"})",
         "invalid args `html` for command `analyze_page`: invalid type: integer `5`, expected a string"},
        {"analyze_page", R"({"html":""})",
         "invalid args `url` for command `analyze_page`: command analyze_page missing required key url"},
        {"analyze_page", R"({"html":"","url":"u","locale":["en-US"]})",
         "invalid args `locale` for command `analyze_page`: invalid type: sequence, expected a string"},
        {"analyze_keyword_in_page", R"({"html":"","keyword":null})",
         "invalid args `keyword` for command `analyze_keyword_in_page`: invalid type: null, expected a string"},
        {"analyze_keyword_in_page", R"({"html":"","keyword":"k","url":7})",
         "invalid args `url` for command `analyze_keyword_in_page`: invalid type: integer `7`, expected a string"},
        {"analyze_keywords", R"({"htmlList":"<p>"})",
         "invalid args `htmlList` for command `analyze_keywords`: invalid type: string \"<p>\", expected a sequence"},
        {"analyze_keywords", R"({"htmlList":["<p>",1]})",
         "invalid args `htmlList` for command `analyze_keywords`: invalid type: integer `1`, expected a string"},
        {"analyze_keywords", R"({"htmlList":[],"minCount":-1})",
         "invalid args `minCount` for command `analyze_keywords`: invalid value: integer `-1`, expected u64"},
        {"extract_keywords", R"({"html":"","maxKeywords":1.5})",
         "invalid args `maxKeywords` for command `extract_keywords`: invalid type: floating point `1.5`, expected u64"},
        {"detect_duplicates", R"({"taskId":"1"})",
         "invalid args `taskId` for command `detect_duplicates`: invalid type: string \"1\", expected i64"},
        {"detect_duplicates", R"({"maxDistance":3})",
         "invalid args `taskId` for command `detect_duplicates`: command detect_duplicates missing required key taskId"},
        {"detect_duplicates", R"({"taskId":1,"maxDistance":4294967296})",
         "invalid args `maxDistance` for command `detect_duplicates`: invalid value: integer `4294967296`, expected u32"},
        {"detect_duplicates", R"({"taskId":1,"maxDistance":-1})",
         "invalid args `maxDistance` for command `detect_duplicates`: invalid value: integer `-1`, expected u32"},
    };
    for (const auto& c : cases) {
        // The handle is empty, with no shared state behind it. The detect_duplicates rows still
        // get their argument errors, so arguments are checked before the database is looked for.
        const auto answer = call(platform::AppHandle(), c.name, c.args);
        EXPECT_FALSE(answer.ok) << c.name << " " << c.args;
        EXPECT_EQ(answer.text, c.error);
    }
}

TEST(AnalysisCommands, AnswersWithDefaults) {
    const platform::AppHandle app;
    const json page = call_ok(app, "analyze_page", R"({"html":"<title> T </title><h2>x</h2>","url":"https://h/"})");
    std::vector<std::string> keys;
    // The keys are compared in sequence, so this fixes their order in the answer as well as their
    // names. A new or moved field has to be changed here too.
    for (const auto& [key, value] : page.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "title", "meta_description", "word_count", "char_count",
                                              "heading_count", "image_count", "link_count", "html_source",
                                              "external_links", "images", "js_files", "css_files", "status_code",
                                              "seo_results", "seo_score", "structured_data"}));
    EXPECT_EQ(page["title"], "T");
    EXPECT_EQ(page["heading_count"].dump(), R"([{"level":2,"count":1}])");
    EXPECT_EQ(page["seo_results"].size(), 25u);
    EXPECT_EQ(page["seo_results"][0]["name"], "① Title Tag");  // no locale: en-US
    const json chinese = call_ok(app, "analyze_page", R"({"html":"","url":"u","locale":"zh-CN"})");
    EXPECT_EQ(chinese["seo_results"][0]["name"], "① Title 标签");

    // Matching ignores case, since "SEO" is found in "Seo", but the answer repeats the keyword as
    // it was asked for. The url may be left out and then comes back empty.
    const json placement = call_ok(app, "analyze_keyword_in_page", R"({"html":"<title>Seo</title>","keyword":"SEO"})");
    EXPECT_EQ(placement["url"], "");
    EXPECT_EQ(placement["keyword"], "SEO");
    EXPECT_EQ(placement["weightedScore"], 20);

    // Default minCount 3, and no limit on the answer.
    const json stats = call_ok(app, "analyze_keywords",
                               R"({"htmlList":["<p>aa bb bb</p>","<p>aa bb</p>","<p>aa cc</p>"]})");
    // The three pages hold seven words in all. "aa" and "bb" each occur three times, so their
    // density is 3/7, or 42.857 percent, while "cc" occurs once and falls below the minimum. The
    // whole text is compared, so field order and number formatting count too.
    EXPECT_EQ(stats.dump(),
              R"([{"keyword":"aa","frequency":3,"density":42.857142857142854,"in_title":false,"in_h1":false,)"
              R"("in_meta":false,"tf_idf":0.42857142857142855},{"keyword":"bb","frequency":3,)"
              R"("density":42.857142857142854,"in_title":false,"in_h1":false,"in_meta":false,)"
              R"("tf_idf":0.42857142857142855}])");
    // A null for an optional argument is accepted like an absent one.
    EXPECT_EQ(call_ok(app, "analyze_keywords", R"({"htmlList":[],"minCount":null})").dump(), "[]");

    // Sixty different words, each used once, are more than the default limit and fewer than 70, so
    // the second call returns all there are.
    std::string many = "<p>";
    for (int i = 0; i < 60; ++i) many += "w" + std::to_string(i) + " ";
    EXPECT_EQ(call_ok(app, "extract_keywords", json{{"html", many}}.dump()).size(), 50u);  // default 50
    EXPECT_EQ(call_ok(app, "extract_keywords", json{{"html", many}, {"maxKeywords", 70}}.dump()).size(), 60u);
}

// An absent value means 3, an explicit 0 is kept and not mistaken for absent, and anything above
// 16 is lowered to 16.
TEST(AnalysisCommands, DuplicateThreshold) {
    EXPECT_EQ(commands::duplicate_threshold(std::nullopt), 3u);
    EXPECT_EQ(commands::duplicate_threshold(0), 0u);
    EXPECT_EQ(commands::duplicate_threshold(16), 16u);
    EXPECT_EQ(commands::duplicate_threshold(20), 16u);
}

// Each test gets a fresh database with one task and seven pages, chosen so that each page joins
// the group or stays out for a reason of its own.
class DetectDuplicates : public ::testing::Test {
protected:
    // This must stay above db. Members are built in order, and db needs the path; they are
    // destroyed in reverse, so the fixture lets go of the database before the folder is removed.
    TempDir dir;
    std::shared_ptr<database::DbState> db =
        std::make_shared<database::DbState>((dir.path() / "crawler.db").string());
    std::int64_t task = 0;

    void SetUp() override {
        auto conn = db->conn();
        ASSERT_TRUE(conn);
        task = *database::insert_task(*conn, "https://h");
        const std::uint64_t base = 0x8000F0F0AAAA5555ULL;  // the top bit makes the stored integer negative
        const struct {
            const char* url;
            std::uint16_t status;
            std::uint64_t simhash;
            std::int64_t words;
        } pages[] = {
            {"https://h/a?x=1", 200, base, 40},       // group
            {"https://h/a", 200, base, 40},           // group, identical
            {"https://h/b", 204, base ^ 0x7, 35},     // group, 3 bits away
            {"https://h/missing", 404, base, 40},     // counted as hashed, never grouped
            {"https://h/short", 200, base, 29},       // too few words
            {"https://h/none", 200, 0, 10},           // no fingerprint
            {"https://h/far", 200, ~base, 80},        // nothing near it
        };
        std::vector<database::CrawlPageInsert> batch;
        for (const auto& p : pages) {
            database::CrawlPageInsert row;
            row.task_id = task;
            row.url = p.url;
            row.title = std::string("title of ") + p.url;
            row.status_code = p.status;
            // The fingerprint is stored as a signed integer with the same 64 bits, so base becomes
            // negative and has to be compared by bits, not by size.
            row.simhash = static_cast<std::int64_t>(p.simhash);
            row.word_count = p.words;
            batch.push_back(std::move(row));
        }
        const auto report = database::insert_pages_batch(*conn, batch);
        // Later counts rely on all seven rows, so a partly stored batch stops the test here.
        ASSERT_EQ(report.stored, batch.size());
    }

    Result<DuplicateReport> detect(std::optional<std::uint32_t> max_distance) {
        return commands::detect_duplicates(task, max_distance, db, std::nullopt);
    }
};

TEST_F(DetectDuplicates, ReportsCountsAndGroups) {
    const auto report = detect(std::nullopt);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->total_pages, 7);
    // Only the page with fingerprint 0 is left out. The 404 page and the short one are counted
    // although they can't join a group.
    EXPECT_EQ(report->hashed_pages, 6);
    ASSERT_EQ(report->groups.size(), 1u);
    const auto& group = report->groups[0];
    // The most distant pair differs in 3 of 64 bits, and 61/64 is 95.3 percent after rounding.
    EXPECT_EQ(group.similarity, 95.3);
    EXPECT_EQ(group.suggested_canonical, "https://h/a");
    ASSERT_EQ(group.pages.size(), 3u);
    // The order is neither that of insertion nor plain alphabetical, which would put "a?x=1"
    // before "b". The shorter addresses come first, and the first page is also the suggested
    // canonical one.
    EXPECT_EQ(group.pages[0].url, "https://h/a");
    EXPECT_EQ(group.pages[1].url, "https://h/b");
    EXPECT_EQ(group.pages[1].word_count, 35);
    EXPECT_EQ(group.pages[1].title, "title of https://h/b");
    EXPECT_EQ(group.pages[2].url, "https://h/a?x=1");

    // With a distance of 0 the page that is 3 bits away drops out, leaving the two with equal
    // fingerprints.
    const auto identical_only = detect(0);
    ASSERT_TRUE(identical_only);
    ASSERT_EQ(identical_only->groups.size(), 1u);
    EXPECT_EQ(identical_only->groups[0].pages.size(), 2u);
    EXPECT_EQ(identical_only->groups[0].similarity, 100.0);
}

TEST_F(DetectDuplicates, ThroughTheDispatcherWithTheSharedState) {
    auto core = std::make_shared<platform::AppCore>();
    core->self = core;
    const platform::AppHandle app(core);
    // This call has to come before manage, because it checks the answer given while no database is
    // registered.
    EXPECT_EQ(call(app, "detect_duplicates", R"({"taskId":1})").text,
              "command detect_duplicates needs shared state that is not registered");
    app.manage(db);
    // The null stands for the default distance of 3, which is just enough to keep the third page
    // in the group.
    const json report = call_ok(app, "detect_duplicates", json{{"taskId", task}, {"maxDistance", nullptr}}.dump());
    EXPECT_EQ(report["total_pages"], 7);
    EXPECT_EQ(report["groups"][0]["pages"].size(), 3u);
    // An unknown task is not an error; it gives a report of zeros.
    EXPECT_EQ(call_ok(app, "detect_duplicates", R"({"taskId":999})").dump(),
              R"({"total_pages":0,"hashed_pages":0,"groups":[]})");
}

TEST(DetectDuplicatesStorage, UnopenableDatabase) {
    TempDir dir;
    // An ordinary file stands where the database path needs a folder, so the database can't be
    // opened, whatever rights the test runs with.
    const fs::path blocker = dir.path() / "file";
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    auto db = std::make_shared<database::DbState>((blocker / "crawler.db").string());
    // The failure comes back as the error of the command, worded in the language of the locale
    // passed in.
    const auto report = commands::detect_duplicates(1, std::nullopt, db, "zh-CN");
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "数据库未初始化");
    EXPECT_EQ(commands::detect_duplicates(1, std::nullopt, db, "en-US").error(), "Database not initialised");
}
