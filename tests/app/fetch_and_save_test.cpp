// Page-text fetch against loopback pages, and saving exports only where the user chose.
#include "app/fetch_and_save.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/base64.hpp"
#include "support/http_server.hpp"

using namespace tessaloom;
using namespace tessaloom::app;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
namespace fs = std::filesystem;

namespace {

// "中文网页" in GBK.
const std::string kGbkText = "\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3";

// Returns the raw bytes. A file that cannot be opened also gives an empty string, so a test that
// expects an empty file needs entries() to show that the file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so the old content is on disk before a test calls save().
void write_plain(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Gives each test its own directory and a set of paths that stands in for the save dialog's
// choices. save() passes a path only if its exact string is in chosen, so a test must insert the
// path before saving to it.
class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qv-save-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory of the same name can remain from an earlier process with the same pid;
        // leftovers would upset the exact checks on entries().
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    /// The paths a save dialog "returned" in this test.
    Result<void> save(const fs::path& path, const std::string& content, std::optional<std::string> encoding,
                      std::string_view locale = "zh-CN") {
        // The predicate looks into chosen at the time of the call, so later insertions count. The
        // view is turned into a std::string because this set only looks up its own key type.
        return save_file_where_allowed(
            path.string(), content, encoding, [this](std::string_view p) { return chosen.contains(std::string(p)); },
            locale);
    }
    // Lists every name in the directory, hidden and temporary ones included, which is how the
    // tests notice leftovers. A set is used because directory iteration has no fixed order.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }

    fs::path dir;
    std::set<std::string> chosen;
};

}  // namespace

TEST(FetchText, DecodesByTheReplysCharset) {
    HttpServer server;
    server.route("/gbk", [](const HttpRequest&) { return HttpResponse::html(kGbkText, "text/html; charset=gbk"); });
    // With a charset name nobody knows, the bytes are read as UTF-8: C3 A9 becomes é, and the lone
    // FF, which is not valid UTF-8, becomes the replacement character EF BF BD.
    server.route("/unknown", [](const HttpRequest&) {
        return HttpResponse::html("caf\xC3\xA9 \xFF", "text/html; charset=x-no-such-set");
    });
    // The redirect is followed, and the charset of the final reply decides the decoding.
    server.route("/moved", [](const HttpRequest&) { return HttpResponse::redirect("/gbk", 301); });
    EXPECT_EQ(fetch_text(server.url("/gbk"), std::nullopt).value(), "中文网页");
    EXPECT_EQ(fetch_text(server.url("/moved"), std::nullopt).value(), "中文网页");
    EXPECT_EQ(fetch_text(server.url("/unknown"), std::nullopt).value(), "café \xEF\xBF\xBD");

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].header("User-Agent"), kPageFetchUserAgent);
    // The header check above would still pass if the constant itself were altered; the fixed
    // length catches an edit that changes its size.
    EXPECT_EQ(kPageFetchUserAgent.size(), 111u);
}

TEST(FetchText, FailuresTable) {
    HttpServer server;
    // The page has a readable body, yet the status alone makes the fetch fail, and the error
    // starts with the status instead of the page's text.
    server.route("/missing", [](const HttpRequest&) {
        auto r = HttpResponse::html("<h1>Not here</h1>");
        r.status = 404;
        return r;
    });
    server.route("/big", [](const HttpRequest&) { return HttpResponse::text(std::string(4096, 'x')); });
    const struct {
        std::string url;
        // Selects the language of the message: zh-CN gives Chinese, while en-US and an absent
        // locale give English.
        std::optional<std::string> locale;
        std::string prefix;
    } cases[] = {
        {server.url("/missing"), "zh-CN", "HTTP 404"},
        {"file:///etc/passwd", "zh-CN", "请求失败: "},
        {"ftp://127.0.0.1/file.txt", "zh-CN", "请求失败: "},
        {"", "zh-CN", "请求失败: "},
        {"127.0.0.1/no-scheme", "zh-CN", "请求失败: "},
        {"127.0.0.1/no-scheme", "en-US", "Request failed: "},
        {"127.0.0.1/no-scheme", std::nullopt, "Request failed: "},
    };
    for (const auto& [url, locale, prefix] : cases) {
        auto r = fetch_text(url, locale);
        ASSERT_FALSE(r.has_value()) << url;
        EXPECT_TRUE(r.error().starts_with(prefix)) << url << " → " << r.error();
        // The prefix alone is not enough for a failed request: some cause has to follow it. A
        // status error may consist of the prefix only.
        if (prefix != "HTTP 404") {
            EXPECT_GT(r.error().size(), prefix.size()) << url;
        }
    }

    // The body cap of the client holds.
    auto small = net::Client::build({.max_body_bytes = 1024});
    ASSERT_TRUE(small.has_value());
    // The page sends 4096 bytes against a cap of 1024, so the failure arises while the body is
    // read and carries the read-failure text, not the request-failure text of the table above.
    auto capped = fetch_text_with(*small, server.url("/big"), "zh-CN");
    ASSERT_FALSE(capped.has_value());
    EXPECT_TRUE(capped.error().starts_with("读取响应失败: ")) << capped.error();
}

TEST_F(SaveFileTest, WritesTheBytesToAChosenPath) {
    // The explicit length carries the string past its embedded zero byte, where construction from
    // a plain C string would stop after 4 bytes. The 14 bytes are the 13 written ones and the
    // literal's terminating zero.
    const std::string bytes("PK\x03\x04\x00\xFF binary", 14);
    // Only the exact word base64 turns decoding on. With "Base64" or " base64" the content is
    // written as it stands, so YQ== stays four characters instead of becoming the single letter a.
    // Empty base64 content is valid and yields an empty file.
    const struct {
        const char* name;
        std::string content;
        std::optional<std::string> encoding;
        std::string expected;
    } cases[] = {
        {"sheet.xlsx", base64_encode(bytes), "base64", bytes},
        {"empty.xlsx", "", "base64", ""},
        {"sitemap.xml", "<urlset>é</urlset>", "utf8", "<urlset>é</urlset>"},
        {"report.md", "# 报告", std::nullopt, "# 报告"},
        {"capital.txt", "YQ==", "Base64", "YQ=="},
        {"padded.txt", "YQ==", " base64", "YQ=="},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / c.name;
        // Permission is given path by path; without this insertion the save would be refused
        // before any content is looked at.
        chosen.insert(p.string());
        auto r = save(p, c.content, c.encoding);
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
        EXPECT_EQ(read_file(p), c.expected) << c.name;
    }
    EXPECT_EQ(entries().size(), std::size(cases));  // no temporary files left behind
}

TEST_F(SaveFileTest, ReplacesAnExistingFileWhole) {
    const fs::path p = dir / "out.xml";
    // The old content is far longer than the new: if the 3 new bytes were written over the start
    // without truncation, 9997 old ones would remain and the comparison below would fail.
    write_plain(p, std::string(10000, 'o'));
    ::chmod(p.c_str(), 0640);
    chosen.insert(p.string());
    ASSERT_TRUE(save(p, "new", "utf8").has_value());
    EXPECT_EQ(read_file(p), "new");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The permissions set before the save must survive the replacement. The mask removes the
    // file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), std::set<std::string>{"out.xml"});
}

TEST_F(SaveFileTest, RefusesAndWritesNothing) {
    const fs::path existing = dir / "keep.txt";
    write_plain(existing, "original");
    const fs::path wrapped = dir / "wrapped.xlsx";
    // These paths are allowed so that their rows get past the permission check and fail later, in
    // decoding or writing. keep.txt and other.txt are left out on purpose and must fail at the
    // check itself.
    chosen = {wrapped.string(), (dir / "no-such-folder" / "x.md").string(), (dir / "bad.xlsx").string()};
    std::string long_b64 = base64_encode(std::string(100, 'z'));
    // 100 bytes encode to 136 characters, so there is text on both sides of the break. The line
    // feed lands at zero-based offset 76, which is the position and the byte 0x0A that the error
    // must name.
    std::string wrapped_b64 = long_b64.substr(0, 76) + "\n" + long_b64.substr(76);

    const struct {
        fs::path path;
        std::string content;
        std::optional<std::string> encoding;
        std::string prefix;
        // Rows that leave out the locale get zh-CN from this initializer; the en-US rows repeat a
        // failure to check its English wording.
        std::string_view locale = "zh-CN";
    } cases[] = {
        {existing, "overwritten", "utf8", "写入文件失败: 只能保存到"},
        {dir / "other.txt", "x", std::nullopt, "写入文件失败: 只能保存到"},
        {dir / "other.txt", "x", std::nullopt, "Write failed: files are saved only to a path chosen", "en-US"},
        {wrapped, wrapped_b64, "base64", "base64 解码失败: invalid byte 0x0A at offset 76"},
        {dir / "bad.xlsx", "YQ=", "base64", "base64 解码失败: "},
        {dir / "bad.xlsx", "YQ", "base64", "base64 解码失败: "},
        {dir / "bad.xlsx", "Y-==", "base64", "base64 解码失败: "},
        {dir / "bad.xlsx", "Y-==", "base64", "Base64 decoding failed: ", "en-US"},
        {dir / "no-such-folder" / "x.md", "x", "utf8", "写入文件失败: No such file or directory"},
        {dir / "no-such-folder" / "x.md", "x", "utf8", "Write failed: No such file or directory", "en-US"},
    };
    for (const auto& c : cases) {
        auto r = save(c.path, c.content, c.encoding, c.locale);
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_TRUE(r.error().starts_with(c.prefix)) << c.path << " → " << r.error();
    }
    // The refused save must leave the old content alone, not just report an error.
    EXPECT_EQ(read_file(existing), "original");
    EXPECT_EQ(entries(), std::set<std::string>{"keep.txt"});  // no folder made, no file, no leftovers
}

// A part lies in the same directory as the chosen file and is named by that file's stem, a hyphen,
// a number without leading zeros, and .xml. The chosen extension is dropped first, whatever its
// case, and may be missing: "Site Map.XML" allows "Site Map-2.xml", and "map" allows "map-3.xml".
// The chosen file is not a part of itself, and a chosen name of just ".xml" has no parts.
TEST(NumberedPart, OnlyNumberedXmlSiblingsOfTheChosenFile) {
    const struct {
        const char* chosen;
        const char* path;
        bool part;
    } cases[] = {
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-1.xml", true},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-12.xml", true},
        {"/home/u/out/Site Map.XML", "/home/u/out/Site Map-2.xml", true},
        {"/home/u/out/map", "/home/u/out/map-3.xml", true},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-0.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-01.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-1x.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-1.xml.sh", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap-1.txt", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/other-1.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/sitemap.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/sitemap-1.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/out/sub/sitemap-1.xml", false},
        {"/home/u/out/sitemap.xml", "/home/u/.bashrc", false},
        {"/home/u/out/.xml", "/home/u/out/-1.xml", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_numbered_part_of(c.chosen, c.path), c.part) << c.chosen << " / " << c.path;
}

TEST_F(SaveFileTest, SplitSitemapIsWrittenBesideTheChosenFile) {
    // As the interface saves a sitemap of 50,001 pages: the index where the user chose, its two
    // parts beside it; nothing else in the folder may be written by the same choice.
    const fs::path index = dir / "sitemap.xml";
    // Only the index is ever inserted. The parts are accepted through is_numbered_part_of, so one
    // choice covers the whole set.
    chosen.insert(index.string());
    const auto save_part = [&](const fs::path& p, const std::string& content) {
        return save_file_where_allowed(
            p.string(), content, "utf8",
            [this](std::string_view target) {
                // The exact match is needed as well, because the index is not a numbered part of
                // itself.
                return chosen.contains(std::string(target)) ||
                       std::ranges::any_of(chosen, [&](const std::string& c) { return is_numbered_part_of(c, target); });
            },
            "en-US");
    };
    const std::string index_xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
        "  <sitemap>\n    <loc>https://shop.example/sitemap-1.xml</loc>\n  </sitemap>\n"
        "  <sitemap>\n    <loc>https://shop.example/sitemap-2.xml</loc>\n  </sitemap>\n</sitemapindex>\n";
    ASSERT_TRUE(save_part(index, index_xml).has_value());
    ASSERT_TRUE(save_part(dir / "sitemap-1.xml", "<urlset>1</urlset>").has_value());
    ASSERT_TRUE(save_part(dir / "sitemap-2.xml", "<urlset>2</urlset>").has_value());
    // Each name misses the rule in one way: the number zero, a different stem, and a different
    // extension.
    for (const char* other : {"sitemap-0.xml", "notes.xml", "sitemap-1.sh"}) {
        auto refused = save_part(dir / other, "x");
        ASSERT_FALSE(refused.has_value()) << other;
        EXPECT_TRUE(refused.error().starts_with("Write failed: files are saved only")) << refused.error();
    }
    // Comparing the full listing shows that the refused names were not created, not even as empty
    // files.
    EXPECT_EQ(entries(), (std::set<std::string>{"sitemap.xml", "sitemap-1.xml", "sitemap-2.xml"}));
    EXPECT_EQ(read_file(index), index_xml);
    EXPECT_EQ(read_file(dir / "sitemap-2.xml"), "<urlset>2</urlset>");
}

TEST_F(SaveFileTest, CommandAcceptsOnlyPathsFromTheSaveDialog) {
    // No dialog has run in this process: every path is refused and nothing is created.
    const fs::path p = dir / "export.xml";
    // This goes through the command itself, which takes no predicate, so the fixture's chosen set
    // has no influence here.
    auto r = save_file(p.string(), "<x/>", "utf8", "zh-CN");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("写入文件失败: ")) << r.error();
    EXPECT_FALSE(fs::exists(p));
}
