// The dominant-URL list in keywords.json beside the database, through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/rank_command_fixture.hpp"

namespace {

using namespace qv_test;

// Checks how the dominant-URL list is loaded, created and saved, comparing both the command's
// answer and the exact bytes of the file. Tests put a file in place with write, call through the
// dispatcher, and read the result back with content. Loading is lenient and creates the file only
// when it is absent; saving is strict about its argument and replaces everything. This text is the
// list a first load must produce.
constexpr const char* kDefaults = R"(["https://apps.apple.com","https://poki.com","https://www.youtube.com"])";

struct DominantUrls : RankCommands {
    fs::path file = data / "keywords.json";
    // A missing file reads as an empty string, so compare against known text rather than against
    // another read.
    std::string content() {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The folder is made first because opening a stream does not create one. The temporary stream
    // closes at the end of its statement, so the text is on disk before the next call.
    void write(const std::string& text) {
        fs::create_directories(data);
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST_F(DominantUrls, FirstLoadWritesTheDefaultsAndADeletedFileComesBack) {
    ASSERT_FALSE(fs::exists(data));
    EXPECT_EQ(call_ok(app, "get_dominant_urls").dump(), kDefaults);
    EXPECT_EQ(content(), std::string(R"({"dominantUrls":)") + kDefaults + "}");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "the user's own list, readable by nobody else";

    fs::remove(file);
    EXPECT_EQ(call_ok(app, "get_dominant_urls").dump(), kDefaults);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(DominantUrls, LoadingKeepsTextEntriesAndNeverRewritesAFile) {
    // Loading drops entries that are not text but keeps blanks and repeats. JSON of the wrong
    // shape gives an empty list, not the defaults; only the unreadable bytes give those, and even
    // then the file stays as it was.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"other":1,"dominantUrls":["https://a.test",3,null," B ",{"x":1},["c"],"https://a.test"]})",
         R"(["https://a.test"," B ","https://a.test"])"},
        {"{not json", "[]"},
        {R"({"urls":["https://a.test"]})", "[]"},
        {R"({"dominantUrls":"https://a.test"})", "[]"},
        {R"(["https://a.test"])", "[]"},
        {"{\"dominantUrls\":[\"\xff\"]}", kDefaults},  // not UTF-8: unreadable as text
    };
    for (const auto& [stored, answered] : cases) {
        write(stored);
        EXPECT_EQ(call_ok(app, "get_dominant_urls").dump(), answered) << stored;
        EXPECT_EQ(content(), stored);
    }
}

TEST_F(DominantUrls, SavingReplacesTheWholeFile) {
    write(R"({"dominantUrls":["https://old.test"],"extra":true})");
    EXPECT_TRUE(call_ok(app, "save_dominant_urls", {{"urls", {"https://a.test", "https://b.test", "https://b.test"}}})
                    .is_null());
    EXPECT_EQ(content(), R"({"dominantUrls":["https://a.test","https://b.test","https://b.test"]})");
    EXPECT_EQ(call_ok(app, "get_dominant_urls").dump(), R"(["https://a.test","https://b.test","https://b.test"])");

    call_ok(app, "save_dominant_urls", {{"urls", json::array()}});
    EXPECT_EQ(content(), R"({"dominantUrls":[]})");
    EXPECT_EQ(call_ok(app, "get_dominant_urls").dump(), "[]");  // the defaults do not come back
}

TEST_F(DominantUrls, SaveFailuresAndArgumentErrors) {
    // A plain file in the folder's place stops the write even for root, which file permissions
    // would not.
    std::ofstream(dir / "blocker") << "a file where the data folder should be";
    auto blocked = std::make_shared<tessaloom::database::DbState>((dir / "blocker" / "crawler.db").string());
    auto other = std::make_shared<tessaloom::platform::AppCore>();
    other->self = other;
    tessaloom::platform::AppHandle blocked_app{other};
    blocked_app.manage(blocked);

    // Without a locale this command answers in Chinese.
    EXPECT_TRUE(call_error(blocked_app, "save_dominant_urls", {{"urls", {"https://a.test"}}})
                    .starts_with("写入 keywords.json 失败: "));
    EXPECT_TRUE(call_error(blocked_app, "save_dominant_urls", {{"urls", {"https://a.test"}}, {"locale", "en-US"}})
                    .starts_with("Could not write keywords.json: "));
    EXPECT_EQ(call_ok(blocked_app, "get_dominant_urls").dump(), kDefaults);  // cannot be created

    EXPECT_NE(call_error(app, "save_dominant_urls", json::object()).find("missing required key urls"), std::string::npos);
    // One entry that is not text refuses the whole save, whereas loading merely skips such an
    // entry.
    EXPECT_NE(call_error(app, "save_dominant_urls", {{"urls", {"https://a.test", 1}}}).find("invalid type"),
              std::string::npos);
}

}  // namespace
