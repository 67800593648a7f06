#include "app/env_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using tessaloom::app::find_env_file;
using tessaloom::app::load_env_file;
using tessaloom::app::parse_env_text;

namespace {

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("qv-env-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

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

TEST(EnvFile, EnvironmentWinsOverTheFile) {
    TempDir t;
    ::setenv("QV_ENV_TEST_KEEP", "from-environment", 1);
    ::unsetenv("QV_ENV_TEST_NEW");
    write(t.path / ".env", "\xEF\xBB\xBFQV_ENV_TEST_NEW=from-file\nQV_ENV_TEST_KEEP=from-file\n");
    load_env_file(t.path / ".env");
    EXPECT_STREQ(std::getenv("QV_ENV_TEST_NEW"), "from-file");
    EXPECT_STREQ(std::getenv("QV_ENV_TEST_KEEP"), "from-environment");
    load_env_file(t.path / "missing");  // silent
}
