#pragma once
// An application with its database state in a temporary folder, for calling the rank research
// commands through the dispatcher as the interface does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "commands/stored_crawl_fixture.hpp"

namespace qv_test {

struct RankCommands : ::testing::Test {
    fs::path dir = [] {
        std::string t = (fs::temp_directory_path() / "qv-rank-commands-XXXXXX").string();
        return fs::path(::mkdtemp(t.data()));
    }();
    fs::path data = dir / "data";
    std::shared_ptr<tessaloom::database::DbState> db =
        std::make_shared<tessaloom::database::DbState>((data / "crawler.db").string());
    std::shared_ptr<tessaloom::platform::AppCore> core = [] {
        auto c = std::make_shared<tessaloom::platform::AppCore>();
        c->self = c;
        return c;
    }();
    tessaloom::platform::AppHandle app{core};

    RankCommands() { app.manage(db); }
    ~RankCommands() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace qv_test
