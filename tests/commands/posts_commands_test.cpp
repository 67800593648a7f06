// The local posts commands and the database-dump import through the dispatcher, on a real
// database file.
#include <gtest/gtest.h>

#include "commands/stored_crawl_fixture.hpp"

namespace {

using namespace qv_test;

// Saves, lists, deletes, clears and imports posts through the dispatcher and reads the outcome
// back with get_wp_posts, which lists the newest post first. Saving answers the post's id, which
// the later steps use to change or delete it. The import either joins the dump's posts to the
// local ones or replaces them, and a refused dump must leave the list as it was. The last test
// does without the fixture and uses a database that cannot be opened.
struct PostsCommands : StoredCrawl {
    std::vector<std::int64_t> ids() {
        std::vector<std::int64_t> out;
        for (const auto& p : call_ok(app, "get_wp_posts")) out.push_back(p["id"]);
        return out;
    }
};

TEST_F(PostsCommands, SaveListDeleteAndClear) {
    EXPECT_EQ(call_ok(app, "get_wp_posts").dump(), "[]");
    // A postId of 0 or below, such as the -3 of the next call, asks for a new post, and the answer
    // is the id it got.
    const json first = call_ok(app, "update_wp_post", {{"postId", 0}, {"title", "First"}, {"content", "<p>1</p>"}});
    const json second = call_ok(app, "update_wp_post",
                                {{"postId", -3}, {"title", "Second"}, {"content", "2"}, {"excerpt", "E"}, {"slug", "s"},
                                 {"category", "News"}, {"tags", "a,b"}, {"featuredImage", "https://x/i.png"}});
    ASSERT_TRUE(first.is_number_integer());
    EXPECT_GT(second, first);
    const json posts = call_ok(app, "get_wp_posts");
    // The excerpt comes back as meta_description and the slug as permalink. Texts that were not
    // given are stored as empty strings, not null, and a post made here has the wp_id -1.
    EXPECT_EQ(posts.dump(),
              json::array({json{{"id", second}, {"wp_id", -1}, {"title", "Second"}, {"content", "2"}, {"category", "News"},
                                {"tags", "a,b"}, {"featured_image", "https://x/i.png"}, {"permalink", "s"},
                                {"meta_description", "E"}},
                           json{{"id", first}, {"wp_id", -1}, {"title", "First"}, {"content", "<p>1</p>"},
                                {"category", ""}, {"tags", ""}, {"featured_image", ""}, {"permalink", ""},
                                {"meta_description", ""}}})
                  .dump());

    // Saving again without the optional texts empties them; an id without a post changes nothing.
    EXPECT_EQ(call_ok(app, "update_wp_post", {{"postId", second}, {"title", "Second'"}, {"content", "2"}, {"tags", nullptr}}),
              second);
    // The excerpt "E" is gone because a save writes the whole post: an optional text that is left
    // out is emptied, not kept.
    EXPECT_EQ(call_ok(app, "get_wp_posts")[0]["meta_description"], "");
    // The given id is answered even though no such post exists, so the answer alone does not prove
    // that something was saved. The list of ids shows that no post was added.
    EXPECT_EQ(call_ok(app, "update_wp_post", {{"postId", 7000}, {"title", "x"}, {"content", "y"}}), 7000);
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{second, first}));

    // With postId 0 this call would have made a new post; the count after it shows that the
    // missing title stopped it first.
    const std::string missing = call_error(app, "update_wp_post", {{"postId", 0}, {"content", "y"}});
    EXPECT_TRUE(missing.starts_with("invalid args `title`")) << missing;
    EXPECT_EQ(ids().size(), 2u);

    // Deleting an id that does not exist succeeds and removes nothing.
    EXPECT_EQ(call_ok(app, "delete_wp_post", {{"postId", 987}}), nullptr);
    EXPECT_EQ(call_ok(app, "delete_wp_post", {{"postId", first}}), nullptr);
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{second}));
    EXPECT_EQ(call_ok(app, "clear_wp_posts"), nullptr);
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{}));
    // The table is empty by now, yet the new id is above the last one, so an id kept from before
    // the clear cannot come to mean another post. Empty content is accepted.
    EXPECT_GT(call_ok(app, "update_wp_post", {{"postId", 0}, {"title", "x"}, {"content", ""}}), second)
        << "ids are not reused";
}

TEST_F(PostsCommands, ImportReplacesOrAddsAndRefusesACutOffDump) {
    const auto args = [](const std::string& dump, bool overwrite) {
        return json{{"content", dump}, {"name", "backup.sql"}, {"overwrite", overwrite}, {"locale", "zh-CN"}};
    };
    const auto import = [&](const std::string& dump, bool overwrite) { return call_ok(app, "import_sql_file", args(dump, overwrite)); };
    // Refusals are tried with overwrite on, the mode that drops the local posts: a dump that was
    // checked only after the old posts were removed would show up as a changed list.
    const auto refused = [&](const std::string& dump) { return call_error(app, "import_sql_file", args(dump, true)); };
    call_ok(app, "update_wp_post", {{"postId", 0}, {"title", "Local draft"}, {"content", "x"}});
    // Three rows, but only two count as posts: 12 has neither title nor text and is skipped. The
    // guid of 11 ends in an image name and becomes its featured_image.
    const std::string dump =
        "INSERT INTO `wp_posts` (`ID`, `post_title`, `post_content`, `post_name`, `guid`) VALUES "
        "(11,'One','<p>1</p>','one','https://x/one.png'),(12,'','','',''),(13,'Two','2','two','https://x/?p=13');";

    // Without overwrite the dump's posts join the local ones, and a second import adds nothing.
    EXPECT_EQ(import(dump, false), 2);
    // The posts of the first import are recognised, so the count is 0 and the list keeps its three
    // entries.
    EXPECT_EQ(import(dump, false), 0);
    json posts = call_ok(app, "get_wp_posts");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0]["title"], "Two") << "the dump's last post is the newest";
    EXPECT_EQ(posts[0]["wp_id"], 13);
    EXPECT_EQ(posts[1]["featured_image"], "https://x/one.png");
    EXPECT_EQ(posts[2]["title"], "Local draft");

    // With overwrite they replace every local post.
    EXPECT_EQ(import(dump, true), 2);
    posts = call_ok(app, "get_wp_posts");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1]["permalink"], "one");

    // A dump cut off inside its posts statement, or without any article, changes nothing.
    const std::string cut = dump.substr(0, dump.size() * 6 / 10);
    EXPECT_EQ(refused(cut), "SQL 文件不完整（在一条语句中间结束，可能被截断），未导入任何文章");
    // This statement is complete but names no columns and yields no article, so the error is a
    // different one from that for a cut dump.
    EXPECT_EQ(refused("INSERT INTO wp_posts VALUES (1,'x');"), "未从 SQL 文件中解析到任何文章");
    EXPECT_EQ(call_error(app, "import_sql_file", {{"content", cut}, {"name", ""}, {"overwrite", true}, {"locale", "en-US"}}),
              "The SQL file is incomplete (it ends inside a statement and may be cut off); no post was imported");
    // Comparing the whole list with the one read after the overwrite shows that none of the three
    // refusals touched a post.
    EXPECT_EQ(call_ok(app, "get_wp_posts"), posts);

    // A mariadb-dump file cut after a whole statement, before its "-- Dump completed" line.
    const std::string written =
        "-- MariaDB dump 10.19  Distrib 10.11.11-MariaDB, for debian-linux-gnu (x86_64)\n--\n-- Host: localhost    "
        "Database: wordpress\n\nINSERT INTO `wp_posts` (`ID`, `post_title`, `post_content`) VALUES (21,'Three','3');\n";
    // The only statement here is whole, so it is the missing last line that counts. The header
    // names the dump tool, which makes that line required; the plain dump above has no such header
    // and is imported without it.
    EXPECT_EQ(refused(written), "SQL 文件不完整（缺少导出工具在末尾写下的完成标记，可能被截断），未导入任何文章");
    EXPECT_EQ(call_error(app, "import_sql_file", {{"content", written}, {"name", ""}, {"overwrite", true}, {"locale", "en-US"}}),
              "The SQL file is incomplete (it lacks the completion mark its dump tool writes at the end and may be cut off); "
              "no post was imported");
    EXPECT_EQ(call_ok(app, "get_wp_posts"), posts);
    // The same text with the completion line is accepted. Post 21 is new, so one post is added to
    // the two.
    EXPECT_EQ(import(written + "\n-- Dump completed on 2024-03-05 10:30:00\n", false), 1);
    EXPECT_TRUE(call_error(app, "import_sql_file", {{"content", dump}, {"name", "a.sql"}, {"overwrite", "yes"}})
                    .starts_with("invalid args `overwrite`"));
}

TEST(PostsWithoutDatabase, EveryCommandSaysSo) {
    auto core = std::make_shared<tessaloom::platform::AppCore>();
    core->self = core;
    tessaloom::platform::AppHandle app{core};
    // The state is registered as usual but its path lies in a folder that does not exist, so the
    // commands find a state without a usable database.
    app.manage(std::make_shared<tessaloom::database::DbState>("/nonexistent-folder/qv/crawler.db"));
    // All arguments are valid and the dump holds an article, so neither an argument check nor the
    // dump check can answer before the missing database does.
    const std::pair<const char*, json> calls[] = {
        {"get_wp_posts", {{"locale", "zh-CN"}}},
        {"update_wp_post", {{"postId", 0}, {"title", "t"}, {"content", "c"}, {"locale", "zh-CN"}}},
        {"delete_wp_post", {{"postId", 1}, {"locale", "zh-CN"}}},
        {"clear_wp_posts", {{"locale", "zh-CN"}}},
        {"import_sql_file", {{"content", "INSERT INTO wp_posts (post_title) VALUES ('a');"}, {"name", ""}, {"overwrite", true}, {"locale", "zh-CN"}}},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call_error(app, name, args), "数据库未初始化") << name;
    EXPECT_EQ(call_error(app, "get_wp_posts", {{"locale", "en-US"}}), "Database not initialised");
}

}  // namespace
