#pragma once
// Helpers of the storage tests: a temporary folder, a ready DbState in it, raw SQL on a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/log.hpp"
#include "database/db_state.hpp"
#include "database/sqlite.hpp"

namespace qv_test {

namespace fs = std::filesystem;
using namespace tessaloom;
using namespace tessaloom::database;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qv-db-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& p) const { return path_ / p; }

private:
    fs::path path_;
};

/// Runs `sql` on the file at `path` through a plain connection (created when missing).
inline void run_sql(const fs::path& path, const std::string& sql) {
    fs::create_directories(path.parent_path());
    auto conn = Connection::open(path.string());
    ASSERT_TRUE(conn) << conn.error();
    auto r = conn->exec(sql);
    ASSERT_TRUE(r) << r.error() << "\n" << sql;
}

inline std::int64_t scalar(Connection& conn, const std::string& sql) {
    auto st = conn.prepare(sql);
    EXPECT_TRUE(st) << st.error();
    if (!st) return -999;
    auto row = st->step();
    EXPECT_TRUE(row && *row) << sql;
    return st->int64(0).value_or(-999);
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

/// Captures the log lines written while it lives.
class LogCapture {
public:
    explicit LogCapture(const char* level = "trace") : file_(std::tmpfile()) {
        log::install(log::Filter::parse(std::string(level)), false, file_);
    }
    ~LogCapture() {
        log::install(log::Filter::info(), false, stdout);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        return out;
    }

private:
    std::FILE* file_;
};

/// A database set up through DbState in a fresh temporary folder.
struct DbFixture : ::testing::Test {
    TempDir dir;
    std::unique_ptr<DbState> db = std::make_unique<DbState>((dir / "data" / "crawler.db").string());

    void SetUp() override { ASSERT_NE(main_, nullptr); }
    Connection& conn() { return *main_; }

private:
    // Tests use the connection directly: they are the only thread.
    Connection* main_ = [this] {
        fs::create_directories(dir / "data");
        auto slot = db->conn();
        return slot ? &*slot : nullptr;
    }();
};

}  // namespace qv_test
