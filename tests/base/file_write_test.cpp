#include "base/file_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace tessaloom;

TEST(WriteFileAtomically, FollowsALinkAndRefusesAFolder) {
    const fs::path dir = fs::temp_directory_path() / ("qv-file-write-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "data.txt";
    const fs::path link = dir / "link.txt";
    fs::create_symlink(target, link);

    ASSERT_TRUE(write_file_atomically(link, "through the link").has_value());
    EXPECT_TRUE(fs::is_symlink(link));
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "through the link");

    auto folder = write_file_atomically(dir / "real", "x");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "Is a directory");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}
