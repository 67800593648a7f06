// Reading posts out of WordPress database dumps: real dump shapes, the reader's escaping rules and
// hostile or broken text that must neither stall nor crash it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "wp/sql_dump.hpp"

using tessaloom::database::WpPostInput;
using tessaloom::wp::match_keyword_ci;
using tessaloom::wp::parse_wp_sql_dump;

namespace {

// A mysqldump-style statement with the usual columns.
constexpr const char* kDump = R"(-- MySQL dump 10.13
DROP TABLE IF EXISTS `wp_posts`;
CREATE TABLE `wp_posts` (`ID` bigint(20) unsigned NOT NULL AUTO_INCREMENT, `post_title` text);
INSERT INTO `wp_postmeta` (`meta_id`, `post_id`, `meta_key`) VALUES (1,2,'_edit_lock');
INSERT INTO `wp_posts` (`ID`, `post_author`, `post_date`, `post_content`, `post_title`, `post_excerpt`, `post_status`, `post_name`, `guid`, `post_type`) VALUES (1,1,'2024-01-02 03:04:05','<p>Hello world.</p>\n<p>Second line.</p>','Hello world!','An excerpt','publish','hello-world','https://blog.example/?p=1','post'),(2,1,'2024-01-03 00:00:00','','','','auto-draft','','https://blog.example/?p=2','post'),
(3, 1, '2024-01-04 00:00:00', '正文内容', '中文标题', '', 'publish', 'zhong-wen', 'https://blog.example/wp-content/uploads/cover.webp', 'attachment');
INSERT IGNORE INTO `wp_posts` (`ID`, `post_title`) VALUES (9, 'ignored');
insert into wp_posts (id, post_title, post_content) values (4, 'It\'s', 'C:\\dir and \"quoted\" and a\nb');
)";

TEST(SqlDump, ReadsEveryPostsStatementOfARealDump) {
    const auto rows = parse_wp_sql_dump(kDump);
    ASSERT_EQ(rows.size(), 3u) << "the auto-draft, the meta row and the IGNORE statement are skipped";

    EXPECT_EQ(rows[0].wp_id, 1);
    EXPECT_EQ(rows[0].title, "Hello world!");
    EXPECT_EQ(rows[0].content, "<p>Hello world.</p>\\n<p>Second line.</p>") << "backslash escapes stay as written";
    EXPECT_EQ(rows[0].meta_description, "An excerpt");
    EXPECT_EQ(rows[0].permalink, "hello-world");
    EXPECT_EQ(rows[0].featured_image, "") << "a guid that is no image address";
    EXPECT_EQ(rows[0].category, "");
    EXPECT_EQ(rows[0].tags, "");

    EXPECT_EQ(rows[1].wp_id, 3);
    EXPECT_EQ(rows[1].title, "中文标题");
    EXPECT_EQ(rows[1].content, "正文内容");
    EXPECT_EQ(rows[1].featured_image, "https://blog.example/wp-content/uploads/cover.webp");

    EXPECT_EQ(rows[2].wp_id, 4);
    EXPECT_EQ(rows[2].title, "It's");
    EXPECT_EQ(rows[2].content, "C:\\\\dir and \\\"quoted\\\" and a\\nb");
}

WpPostInput one(const std::string& columns, const std::string& values) {
    const auto rows = parse_wp_sql_dump("INSERT INTO wp_posts (" + columns + ") VALUES (" + values + ");");
    EXPECT_EQ(rows.size(), 1u) << columns << " / " << values;
    return rows.empty() ? WpPostInput{} : rows[0];
}

TEST(SqlDump, ValuesIdsAndImageAddresses) {
    struct Case {
        const char* values;
        std::int64_t wp_id;
        const char* title;
        const char* image;
    };
    const Case cases[] = {
        {"'abc', 'T', 'http://x/a.png'", -1, "T", "http://x/a.png"},
        {"+12, \"T\", 'https://x/a.JPG'", 12, "T", ""},
        {"-5, 'T', 'https://x/a.jpeg'", -5, "T", "https://x/a.jpeg"},
        {"NULL, 'T', 'ftp://x/a.gif'", -1, "T", ""},
        {"99999999999999999999, 'T', 'http'", -1, "T", ""},
        {"  7  , 'T', 'https://x/a.gif'", 7, "T", "https://x/a.gif"},
        {"'8', 'a \\' b', NULL", 8, "a ' b", ""},
        {"1, 'x\\\\', 'y'", 1, "x\\', ", ""},  // a quote after two backslashes is still escaped
        {"1, 'T'", 1, "T", ""},                  // fewer values than columns
    };
    for (const auto& c : cases) {
        const auto row = one("`ID`, `post_title`, `guid`", c.values);
        EXPECT_EQ(row.wp_id, c.wp_id) << c.values;
        EXPECT_EQ(row.title, c.title) << c.values;
        EXPECT_EQ(row.featured_image, c.image) << c.values;
    }
    EXPECT_EQ(one("post_title, POST_TITLE", "'first', 'second'").title, "second") << "the later column counts";
    EXPECT_EQ(one("post_title, post_content", "'T', null").content, "");
}

TEST(SqlDump, StatementsThatCarryNoUsablePosts) {
    const char* dumps[] = {
        "",
        "INSERT INTO wp_posts VALUES (1, 'no column list', 'x');",
        "INSERT INTO wp_options (option_name) VALUES ('posts');",
        "INSERT INTO wp_posts (ID, post_title) VALUES (1, NULL), (2, '');",
        "INSERT INTO wp_posts (ID, post_title) VALUES ();",
        "-- no statements at all",
    };
    for (const char* dump : dumps) EXPECT_TRUE(parse_wp_sql_dump(dump).empty()) << dump;

    // Any table name ending in "posts" counts, with or without "INTO", in any letter case.
    EXPECT_EQ(parse_wp_sql_dump("insert blog_posts (post_title) values ('a');").size(), 1u);
    EXPECT_EQ(parse_wp_sql_dump("Insert Into posts(post_title)Values('a'),('b')").size(), 2u);
    EXPECT_EQ(parse_wp_sql_dump("INSERT INTO wp_posts (post_title) ('no values keyword');").size(), 1u);
}

TEST(SqlDump, BrokenTextEndsTheStatementWithoutStalling) {
    const std::pair<const char*, std::size_t> dumps[] = {
        {"INSERT INTO wp_posts (post_title", 0},
        {"INSERT INTO `wp_posts", 0},
        {"INSERT INTO wp_posts (\"post_title\") VALUES ('a'); INSERT INTO wp_posts (post_title) VALUES ('b');", 1},
        {"INSERT INTO wp_posts (post_title) VALUES ('a'), ('b", 1},
        {"INSERT INTO wp_posts (post_title) VALUES ('a'), (", 1},
        {"INSERT INTO wp_posts (post_title) VALUES ('a' 'b'), ('c')", 2},
        {"INSERT INTO wp_posts (post_title) VALUES (,'a'), (x y z)", 1},
        {"INSERT INTO wp_posts (post_title) VALUES ('a'); garbage ) ( ;; INSERT", 1},
        {"INSERTINSERTINSERT INSERT", 0},
    };
    for (const auto& [dump, count] : dumps) EXPECT_EQ(parse_wp_sql_dump(dump).size(), count) << dump;
}

TEST(SqlDump, ALargeDumpIsReadInOnePass) {
    // 5,000 posts of about 1 KB with quotes and escapes, between other tables' statements.
    std::string dump;
    const std::string body(1000, 'x');
    for (int s = 0; s < 50; ++s) {
        dump += "INSERT INTO `wp_comments` (`comment_content`) VALUES ('insert into wp_posts is just text');\n";
        dump += "INSERT INTO `wp_posts` (`ID`, `post_title`, `post_content`) VALUES ";
        for (int r = 0; r < 100; ++r)
            dump += (r ? "," : "") + std::string("(") + std::to_string(s * 100 + r) + ",'Post \\'" +
                    std::to_string(r) + "\\'','" + body + "')";
        dump += ";\n";
    }
    const auto rows = parse_wp_sql_dump(dump);
    ASSERT_EQ(rows.size(), 5000u);
    EXPECT_EQ(rows.back().wp_id, 4999);
    EXPECT_EQ(rows.back().title, "Post '99'");
}

TEST(SqlDump, KeywordsMatchIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(match_keyword_ci("xVaLuEs", 1, "values"));
    EXPECT_FALSE(match_keyword_ci("valu", 0, "values"));
    EXPECT_FALSE(match_keyword_ci("null", 5, "null"));
    EXPECT_FALSE(match_keyword_ci("\xC4\xB0nsert", 0, "insert"));
}

}  // namespace
