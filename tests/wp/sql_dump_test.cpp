// Reading posts out of WordPress database dumps: dumps as mysqldump and phpMyAdmin write them,
// MySQL's string escapes, cut-off files, and hostile or broken text that must neither stall nor
// crash the reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "wp/sql_dump.hpp"

using tessaloom::database::WpPostInput;
using tessaloom::wp::match_keyword_ci;
using tessaloom::wp::parse_wp_sql_dump;

namespace {

// Binary mode keeps the line ends and escapes byte for byte. A file that cannot be opened gives an
// empty text, so the failure shows in the caller's expectations and not here.
std::string fixture(const char* name) {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/wp/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// mysqldump's default output (no column list: the order comes from CREATE TABLE), mariadb-dump's
// with --skip-extended-insert (one INSERT a row) and phpMyAdmin's (a column list, one row per line)
// hold the same eight rows: two posts, a page, a draft, and an auto-draft, a revision and an
// attachment that are no articles.
TEST(SqlDump, ReadsTheArticlesOfRealDumps) {
    for (const char* name : {"mysqldump-default.sql", "mariadb-dump-skip-extended-insert.sql", "phpmyadmin.sql"}) {
        // Adds the file's name to each failure below, which would otherwise look the same for all
        // three dumps.
        SCOPED_TRACE(name);
        const auto dump = parse_wp_sql_dump(fixture(name));
        // The two flags answer different questions: complete says that the text does not stop
        // inside a statement, finished that the writer's closing mark is there or that none is
        // due.
        EXPECT_TRUE(dump.complete);
        EXPECT_TRUE(dump.finished);
        const auto& rows = dump.posts;
        // Eight rows less the auto-draft, the revision and the attachment. This has to be an
        // ASSERT, since the lines below index the rows.
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[0].wp_id, 1);
        EXPECT_EQ(rows[0].title, "Hello world!");
        EXPECT_EQ(rows[0].content,
                  "<!-- wp:paragraph -->\r\n<p>Welcome to WordPress. This is your first post.</p>\r\n<!-- /wp:paragraph -->");
        EXPECT_EQ(rows[0].permalink, "hello-world");
        EXPECT_EQ(rows[0].featured_image, "") << "a guid that is no image address";
        EXPECT_EQ(rows[1].title, "Sample Page");

        EXPECT_EQ(rows[2].wp_id, 4);
        EXPECT_EQ(rows[2].title, "It’s a \"Guide\" & more");
        // The double backslashes and the \t are C++ escapes: the value holds single backslashes
        // and a real tab.
        EXPECT_EQ(rows[2].content, "<p>Paths like C:\\Program Files\\ and a tab\there.</p>\r\n<p>50% off_now</p>");
        EXPECT_EQ(rows[2].meta_description, "A hand-written excerpt.");
        EXPECT_EQ(rows[2].category, "");
        EXPECT_EQ(rows[2].tags, "");

        EXPECT_EQ(rows[3].title, "Install on Windows");
        // In SQL this value ends in two backslashes and then the closing quote. A reader that took
        // the quote for an escaped one would run on into the next value.
        EXPECT_EQ(rows[3].content, "<p>Put it in C:\\Tools\\</p>") << "a value ending in a backslash";
        EXPECT_EQ(rows[4].title, "中文标题");
        EXPECT_EQ(rows[4].content, "<p>正文内容，包含“引号”。</p>");
        // The address comes from the guid, which counts as the featured image when it looks like
        // an image's web address.
        EXPECT_EQ(rows[4].featured_image, "https://blog.example/wp-content/uploads/cover.webp");
    }
}

// A dump cut anywhere inside a statement is refused as a whole, wherever the cut falls.
TEST(SqlDump, ACutOffDumpIsIncomplete) {
    for (const char* name : {"mysqldump-default.sql", "phpmyadmin.sql"}) {
        const std::string text = fixture(name);
        const std::size_t insert = text.find("INSERT INTO `wp_posts`");
        // The first semicolon at a line's end after the INSERT is taken as the end of that
        // statement.
        const std::size_t end = text.find(";\n", insert);
        ASSERT_NE(end, std::string::npos);
        // cut is the length of the part that is kept. At its largest it stops just before the
        // semicolon, and the statement still counts as open. Steps of 7 sample the positions,
        // which keeps the number of parses low.
        for (std::size_t cut = insert + 1; cut <= end; cut += 7)
            EXPECT_FALSE(parse_wp_sql_dump(std::string_view(text).substr(0, cut)).complete) << name << " cut at " << cut;
        // Adding 2 takes in the semicolon and the line break, so the text now ends between two
        // statements.
        EXPECT_TRUE(parse_wp_sql_dump(std::string_view(text).substr(0, end + 2)).complete) << "cut between statements";
    }
    // Four ways to be open at the end: in a comment, in a string whose semicolon ends nothing, in
    // a column list, and after whole rows with no final semicolon.
    const char* open[] = {"/* never closed", "SELECT 'never closed;", "CREATE TABLE `wp_posts` (`ID` int,",
                          "INSERT INTO wp_posts (post_title) VALUES ('a'), ('b')"};
    for (const char* text : open) EXPECT_FALSE(parse_wp_sql_dump(text).complete) << text;
}

// Cut at the end of a statement, a dump reads as whole: only its writer's mark tells. mysqldump and
// mariadb-dump end with "-- Dump completed", phpMyAdmin commits the transaction it opened; a dump
// from elsewhere has no mark to miss.
TEST(SqlDump, ADumpCutBetweenStatementsLacksItsWritersMark) {
    // The number says how many INSERT statements to keep. The dump with one row per INSERT keeps
    // three of them; in the other two files a single statement already holds several rows.
    const std::pair<const char*, std::size_t> cuts[] = {
        {"mysqldump-default.sql", 1}, {"mariadb-dump-skip-extended-insert.sql", 3}, {"phpmyadmin.sql", 1}};
    for (const auto& [name, inserts] : cuts) {
        const std::string text = fixture(name);
        std::size_t end = 0;
        // Each round starts at the end of the previous statement, finds the next INSERT and moves
        // past its semicolon and line break.
        for (std::size_t i = 0; i < inserts; ++i) end = text.find(";\n", text.find("INSERT INTO `wp_posts`", end)) + 2;
        const auto cut = parse_wp_sql_dump(std::string_view(text).substr(0, end));
        // This is the case that complete cannot notice: rows were read, no statement is open, and
        // only finished shows that the rest is gone.
        EXPECT_TRUE(cut.complete) << name;
        EXPECT_FALSE(cut.finished) << name;
        EXPECT_FALSE(cut.posts.empty()) << name;
        // Up to the last statement but without the trailer line.
        const std::size_t last = std::string_view(text).substr(0, text.size() - 1).rfind('\n');
        // phpMyAdmin's COMMIT stands before its last line and survives this cut. In the other two
        // dumps the last line is the mark itself.
        EXPECT_EQ(parse_wp_sql_dump(std::string_view(text).substr(0, last + 1)).finished, std::string(name) == "phpmyadmin.sql") << name;
    }
    EXPECT_TRUE(parse_wp_sql_dump("INSERT INTO wp_posts (post_title) VALUES ('a');").finished);
    // An open transaction alone does not call for a COMMIT; the dump must also be recognised as
    // phpMyAdmin's.
    EXPECT_TRUE(parse_wp_sql_dump("-- Some other tool\nSTART TRANSACTION;\nINSERT INTO wp_posts (post_title) VALUES ('a');").finished);
}

// Parses a single row made of the given columns and values. The size check is an EXPECT because
// ASSERT cannot be used in a function that returns a value; with no row the caller gets an empty
// post instead of an index past the end.
WpPostInput one(const std::string& columns, const std::string& values) {
    const auto rows = parse_wp_sql_dump("INSERT INTO wp_posts (" + columns + ") VALUES (" + values + ");").posts;
    EXPECT_EQ(rows.size(), 1u) << columns << " / " << values;
    return rows.empty() ? WpPostInput{} : rows[0];
}

TEST(SqlDump, MySqlStringEscapesAreDecoded) {
    // The expected text of the first case needs its length of 13, since it holds a NUL that would
    // otherwise end it early. \Z stands for the byte 1A. A backslash before a character with no
    // special meaning is dropped, so \x gives x, but \% and \_ keep theirs. A doubled quote gives
    // one quote, and a character set name before the string is skipped.
    const std::pair<const char*, std::string> cases[] = {
        {R"('a\0b\bc\nd\re\tf\Zg')", std::string("a\0b\bc\nd\re\tf\x1Ag", 13)},
        {R"('\\ \' \" \x')", R"(\ ' " x)"},
        {R"('100\% and a\_b')", R"(100\% and a\_b)"},  // they only mean something in patterns
        {R"('It''s')", "It's"},
        {R"("say \"hi\" and ""bye""")", R"(say "hi" and "bye")"},
        {R"('ends in a backslash\\')", R"(ends in a backslash\)"},
        {R"(_utf8mb4'introduced')", "introduced"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(one("post_title", value).title, text) << value;
}

TEST(SqlDump, ValuesIdsAndImageAddresses) {
    struct Case {
        const char* values;
        std::int64_t wp_id;
        const char* title;
        const char* image;
    };
    // An id that is text, NULL or too large for 64 bits becomes -1, while signs and surrounding
    // spaces are accepted. The image needs an http or https address and an image ending in lower
    // case, so a.JPG, the ftp address and the bare 'http' give none. Four backslashes in C++ are
    // two in SQL and one in the title.
    const Case cases[] = {
        {"'abc', 'T', 'http://x/a.png'", -1, "T", "http://x/a.png"},
        {"+12, \"T\", 'https://x/a.JPG'", 12, "T", ""},
        {"-5, 'T', 'https://x/a.jpeg'", -5, "T", "https://x/a.jpeg"},
        {"NULL, 'T', 'ftp://x/a.gif'", -1, "T", ""},
        {"99999999999999999999, 'T', 'http'", -1, "T", ""},
        {"  7  , 'T', 'https://x/a.gif'", 7, "T", "https://x/a.gif"},
        {"1, 'x\\\\', 'https://x/a.png'", 1, "x\\", "https://x/a.png"},
        {"1, 'T'", 1, "T", ""},  // fewer values than columns
    };
    for (const auto& c : cases) {
        const auto row = one("`ID`, `post_title`, `guid`", c.values);
        EXPECT_EQ(row.wp_id, c.wp_id) << c.values;
        EXPECT_EQ(row.title, c.title) << c.values;
        EXPECT_EQ(row.featured_image, c.image) << c.values;
    }
    // Column names match in any letter case, so both name the same column here.
    EXPECT_EQ(one("post_title, POST_TITLE", "'first', 'second'").title, "second") << "the later column counts";
    // NULL is recognised in lower case as well and reads as an empty text.
    EXPECT_EQ(one("post_title, post_content", "'T', null").content, "");
}

TEST(SqlDump, StatementsThatCarryNoArticles) {
    // Without a column list or a CREATE TABLE nobody can tell which value is the title, so such
    // rows are dropped. Rows whose title is NULL or empty are dropped too, and so are the types
    // and statuses that are no articles. An INSERT inside a string or a comment is only text and
    // must not be read as a statement.
    const char* dumps[] = {
        "",
        "INSERT INTO wp_posts VALUES (1, 'no column list and no CREATE TABLE', 'x');",
        "INSERT INTO wp_options (option_name) VALUES ('posts');",
        "INSERT INTO wp_posts (ID, post_title) VALUES (1, NULL), (2, '');",
        "INSERT INTO wp_posts (ID, post_title) VALUES ();",
        "INSERT INTO wp_posts (post_title, post_type) VALUES ('r', 'revision'), ('a', 'attachment'), ('m', 'nav_menu_item');",
        "INSERT INTO wp_posts (post_title, post_status) VALUES ('r', 'inherit'), ('a', 'auto-draft');",
        "INSERT INTO wp_comments (comment_content) VALUES ('; INSERT INTO wp_posts (post_title) VALUES (''x'');');",
        "-- INSERT INTO wp_posts (post_title) VALUES ('commented out');\n/* INSERT INTO wp_posts (post_title) VALUES ('x'); */",
        "-- no statements at all",
    };
    for (const char* dump : dumps) {
        const auto read = parse_wp_sql_dump(dump);
        EXPECT_TRUE(read.posts.empty()) << dump;
        // Finding no posts is not the same as being cut off; even an empty text counts as
        // complete.
        EXPECT_TRUE(read.complete) << dump;
    }

    // Any table name ending in "posts", with or without "INTO" and "VALUES", in any letter case,
    // after INSERT's modifiers or as REPLACE.
    const std::pair<const char*, std::size_t> kept[] = {
        {"insert blog_posts (post_title) values ('a');", 1},
        {"Insert Into posts(post_title)Values('a'),('b');", 2},
        {"INSERT INTO wp_posts (post_title) ('no values keyword');", 1},
        {"INSERT IGNORE INTO `wp_posts` (`ID`, `post_title`) VALUES (9, 'kept');", 1},
        {"REPLACE INTO `wordpress`.`wp_posts` (`post_title`) VALUES ('a');", 1},
        {"INSERT INTO wp_posts (post_title, post_type, post_status) VALUES ('p', 'page', 'private'), ('d', 'post', 'draft');", 2},
    };
    // Drafts and private pages count as articles, so the last dump gives two.
    for (const auto& [dump, count] : kept) EXPECT_EQ(parse_wp_sql_dump(dump).posts.size(), count) << dump;
}

TEST(SqlDump, BrokenTextEndsTheStatementWithoutStalling) {
    // Text the reader cannot make sense of costs at most the statement it stands in. In the second
    // dump the stray 'b' after 'a' loses neither that row nor the one after it, so the count is 2.
    // The words and brackets after the fourth dump's INSERT add nothing to its one post.
    const std::pair<const char*, std::size_t> dumps[] = {
        {"INSERT INTO wp_posts (\"post_title\") VALUES ('a'); INSERT INTO wp_posts (post_title) VALUES ('b');", 1},
        {"INSERT INTO wp_posts (post_title) VALUES ('a' 'b'), ('c');", 2},
        {"INSERT INTO wp_posts (post_title) VALUES (,'a'), (x y z);", 1},
        {"INSERT INTO wp_posts (post_title) VALUES ('a'); garbage ) ( ;; INSERT;", 1},
        {"INSERTINSERTINSERT INSERT;", 0},
        {"CREATE TABLE `wp_posts` (`post_title` text, KEY `k` (`post_title`(10)), `ID` int) ENGINE=InnoDB;"
         "INSERT INTO `wp_posts` VALUES ('t', 3);",
         1},
    };
    for (const auto& [dump, count] : dumps) {
        const auto read = parse_wp_sql_dump(dump);
        EXPECT_EQ(read.posts.size(), count) << dump;
        // Malformed is not cut off: each of these texts ends after a semicolon, so it is complete
        // even where no post could be read.
        EXPECT_TRUE(read.complete) << dump;
    }
    // With no column list in the INSERT, the order is taken from CREATE TABLE: post_title, then
    // ID. If the KEY line counted as a column, ID would be third and the value 3 would miss it.
    // The nested brackets of "(10)" must not end the list either.
    EXPECT_EQ(parse_wp_sql_dump("CREATE TABLE `wp_posts` (`post_title` text, KEY `k` (`post_title`(10)), `ID` int);"
                                "INSERT INTO `wp_posts` VALUES ('t', 3);")
                  .posts.at(0)
                  .wp_id,
              3)
        << "a key definition is no column";
}

// About 5 MB in all, so a reader that scans the text again for each row would show as a very slow
// test; no time limit is checked.
TEST(SqlDump, ALargeDumpIsReadInOnePass) {
    // 5,000 posts of about 1 KB with quotes and escapes, between other tables' statements.
    std::string dump;
    const std::string body(1000, 'x');
    for (int s = 0; s < 50; ++s) {
        // Names wp_posts inside a string in front of each real INSERT, so a plain text search for
        // the table would stumble here fifty times.
        dump += "INSERT INTO `wp_comments` (`comment_content`) VALUES ('insert into wp_posts is just text');\n";
        dump += "INSERT INTO `wp_posts` (`ID`, `post_title`, `post_content`) VALUES ";
        // Ids run on across the statements as s * 100 + r, so the last one is 49 * 100 + 99 =
        // 4999. Each title has two escaped quotes to decode, and the last one reads Post '99'.
        for (int r = 0; r < 100; ++r)
            dump += (r ? "," : "") + std::string("(") + std::to_string(s * 100 + r) + ",'Post \\'" +
                    std::to_string(r) + "\\'','" + body + "')";
        dump += ";\n";
    }
    const auto rows = parse_wp_sql_dump(dump).posts;
    ASSERT_EQ(rows.size(), 5000u);
    EXPECT_EQ(rows.back().wp_id, 4999);
    EXPECT_EQ(rows.back().title, "Post '99'");
}

TEST(SqlDump, KeywordsMatchIgnoringAsciiCaseOnly) {
    // The number is the offset at which the keyword has to start; the x before it is not looked
    // at.
    EXPECT_TRUE(match_keyword_ci("xVaLuEs", 1, "values"));
    // The text ends before the keyword does, which must be a plain no and not a read past the end.
    EXPECT_FALSE(match_keyword_ci("valu", 0, "values"));
    // Offset 5 lies beyond the four characters of the text and is answered with no as well.
    EXPECT_FALSE(match_keyword_ci("null", 5, "null"));
    EXPECT_FALSE(match_keyword_ci("\xC4\xB0nsert", 0, "insert"));
}

}  // namespace
