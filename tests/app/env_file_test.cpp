/*
 * Exercises the upward search for a .env file, the parser for its text and the loader that copies
 * entries into the process environment. The search and load tests work on real files in a
 * temporary directory, while the parser is driven by a table of texts. Loading changes variables
 * of the whole process, so that test saves their former values first and puts them back at the
 * end.
 */
#include "app/env_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using tessaloom::app::find_env_file;
using tessaloom::app::load_env_file;
using tessaloom::app::parse_env_text;

namespace {

struct TempDir {
    // The pid keeps test processes that run at the same time apart, and rand() separates
    // directories within one process.
    fs::path path = fs::temp_directory_path() / ("qv-env-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The stream is a temporary, so the file is flushed and closed before the next statement reads it.
// Binary mode keeps the bytes as given.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace

TEST(EnvFile, SearchGoesUpAndSkipsDirectories) {
    TempDir t;
    fs::create_directories(t.path / "a" / "b" / ".env");  // a directory named .env is passed over
    write(t.path / "a" / ".env", "X=1\n");
    EXPECT_EQ(find_env_file(t.path / "a" / "b"), t.path / "a" / ".env");
    EXPECT_EQ(find_env_file(t.path / "a"), t.path / "a" / ".env");
    fs::remove(t.path / "a" / ".env");
    auto above = find_env_file(t.path / "a" / "b");
    // The machine may have a .env of its own above the temporary directory, so a result is allowed
    // as long as it lies outside t.path.
    EXPECT_TRUE(!above || !above->string().starts_with(t.path.string()));
}

TEST(EnvFile, ParseTable) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, Pairs> cases[] = {
        {"\xEF\xBB\xBF" "A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
        {"# comment\n\nexport A = spaced value  # note\r\n", {{"A", "spaced value"}}},
        {"A='lit # eral'\nB=\"x\\ny\"\nC=", {{"A", "lit # eral"}, {"B", "x\ny"}, {"C", ""}}},
        {"A=1\nnot an assignment\nB=2\n", {{"A", "1"}}},  // stops at the bad line
        {"A=\"unclosed\nB=2\n", {}},
        {"1A=x\n", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_env_text(text), expected) << text;
}

TEST(EnvFile, OnlyTheProgramsOwnVariablesAreTakenAndTheEnvironmentWins) {
    TempDir t;
    const char* names[] = {"UPDATE_PRODUCT", "UPDATE_CHANNEL", "UPDATE_API_BASE", "LD_PRELOAD", "GTK_MODULES",
                           "http_proxy"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        // The value is copied because the pointer from getenv may not survive the unsetenv below.
        // nullopt marks a variable that was unset, as distinct from an empty one.
        saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(n);
    }
    ::setenv("UPDATE_CHANNEL", "from-environment", 1);
    write(t.path / ".env",
          "\xEF\xBB\xBF" "UPDATE_PRODUCT=from-file\nLD_PRELOAD=/tmp/planted.so\nUPDATE_CHANNEL=from-file\n"
          "GTK_MODULES=planted\nhttp_proxy=http://127.0.0.1:9/\nLD_PRELOAD=/tmp/again.so\n"
          "UPDATE_API_BASE=http://127.0.0.1:9/planted-updates\n");

    auto ignored = load_env_file(t.path / ".env");

    EXPECT_STREQ(std::getenv("UPDATE_PRODUCT"), "from-file");
    EXPECT_STREQ(std::getenv("UPDATE_CHANNEL"), "from-environment");
    EXPECT_EQ(std::getenv("LD_PRELOAD"), nullptr);
    EXPECT_EQ(std::getenv("GTK_MODULES"), nullptr);
    EXPECT_EQ(std::getenv("http_proxy"), nullptr);
    EXPECT_EQ(std::getenv("UPDATE_API_BASE"), nullptr) << "the update service is never a stray file's choice";
    // LD_PRELOAD occurs twice in the file but is reported once, at its first position.
    // UPDATE_CHANNEL is absent: losing to the environment does not count as ignored.
    EXPECT_EQ(ignored, (std::vector<std::string>{"LD_PRELOAD", "GTK_MODULES", "http_proxy", "UPDATE_API_BASE"}));
    EXPECT_TRUE(load_env_file(t.path / "missing").empty());  // silent

    for (const auto& [n, v] : saved) {
        if (v) ::setenv(n.c_str(), v->c_str(), 1);
        else ::unsetenv(n.c_str());
    }
}
