/*
 * Runs the atomic writer against real files in a folder named after the process id, then inspects
 * what is on disk. The tests look at the links, modes and number of entries left behind as well as
 * the content, since a write can return success and still have gone to the wrong place.
 */
#include "base/file_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace tessaloom;

namespace {

std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat describes a link itself rather than its target, so a surviving link can't pass for the
// file. The mask drops the file type bits and keeps the permissions; 0 means the path couldn't be
// examined.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(WriteFileAtomically, ReplacesALinkInsteadOfWritingWhereItPointsAndRefusesAFolder) {
    const fs::path dir = fs::temp_directory_path() / ("qv-file-write-" + std::to_string(::getpid()));
    // A process id can come round again, so leftovers of an earlier run are cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    // A link planted under the name the program writes, pointing at a file of someone else's.
    const fs::path victim = dir / "real" / "victim.txt";
    std::ofstream(victim) << "untouched";
    const fs::path link = dir / "keywords.json";
    fs::create_symlink(victim, link);

    ASSERT_TRUE(write_file_atomically(link, "new content", 0600).has_value());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read(link), "new content");
    EXPECT_EQ(mode_of(link), 0600u);
    EXPECT_EQ(read(victim), "untouched");

    // A link to a file that does not exist yet is not followed either.
    const fs::path dangling = dir / "dangling.txt";
    fs::create_symlink(dir / "real" / "created-through-link.txt", dangling);
    ASSERT_TRUE(write_file_atomically(dangling, "x").has_value());
    EXPECT_FALSE(fs::exists(dir / "real" / "created-through-link.txt"));
    EXPECT_EQ(read(dangling), "x");

    auto folder = write_file_atomically(dir / "real", "x");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "Is a directory");
    // The one entry is victim.txt: the refused write added nothing here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(WriteFileAtomically, AnExistingFileKeepsItsModeAndANewOneGetsTheAskedMode) {
    const fs::path dir = fs::temp_directory_path() / ("qv-file-modes-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path existing = dir / "existing.txt";
    std::ofstream(existing) << "old";
    ::chmod(existing.c_str(), 0640);

    ASSERT_TRUE(write_file_atomically(existing, "new", 0600).has_value());
    EXPECT_EQ(read(existing), "new");
    // The old mode 0640 differs from the requested 0600, so this shows that the request doesn't
    // override it.
    EXPECT_EQ(mode_of(existing), 0640u);

    ASSERT_TRUE(write_file_atomically(dir / "fresh.txt", "fresh", 0600).has_value());
    EXPECT_EQ(mode_of(dir / "fresh.txt"), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary file left";
    fs::remove_all(dir);
}
