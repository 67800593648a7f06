// The web view's folders hold this user's storage: nobody else may read them.
#include "platform/profile_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace tessaloom;

namespace {

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void write(const fs::path& p, mode_t mode) {
    std::ofstream(p) << "x";
    ::chmod(p.c_str(), mode);
}

}  // namespace

// What an older start left open to all (the cache folder 0755, its HSTS list 0644) is taken back;
// a link is not followed out of the folder.
TEST(ProfileFolders, TheProgramsFoldersAndTheirFilesAreTheUsersAlone) {
    std::string name = (fs::temp_directory_path() / "qv-profile-XXXXXX").string();
    const fs::path root = ::mkdtemp(name.data());
    const fs::path cache = root / "cache" / "quorvane";
    fs::create_directories(cache / "webview" / "WebKitCache" / "Version 17");
    write(cache / "webview" / "hsts-storage.sqlite", 0644);
    write(cache / "webview" / "WebKitCache" / "Version 17" / "salt", 0664);
    write(cache / "webview" / "run-me", 0755);
    write(root / "elsewhere", 0644);
    fs::create_symlink(root / "elsewhere", cache / "webview" / "link");
    for (const auto& dir : {root / "cache", cache, cache / "webview", cache / "webview" / "WebKitCache"})
        ::chmod(dir.c_str(), 0755);

    platform::make_private_tree(cache);
    platform::make_private_tree(root / "data" / "quorvane");  // missing: made

    EXPECT_EQ(mode_of(cache), 0700u);
    EXPECT_EQ(mode_of(cache / "webview"), 0700u);
    EXPECT_EQ(mode_of(cache / "webview" / "WebKitCache" / "Version 17"), 0700u);
    EXPECT_EQ(mode_of(cache / "webview" / "hsts-storage.sqlite"), 0600u);
    EXPECT_EQ(mode_of(cache / "webview" / "WebKitCache" / "Version 17" / "salt"), 0600u);
    EXPECT_EQ(mode_of(cache / "webview" / "run-me"), 0700u);
    EXPECT_EQ(mode_of(root / "elsewhere"), 0644u) << "reached through a link";
    EXPECT_EQ(mode_of(root / "cache"), 0755u) << "the user's cache folder is not the program's";
    EXPECT_EQ(mode_of(root / "data" / "quorvane"), 0700u);

    // Files made while the window starts (by the web view's processes too) are private from the
    // first; afterwards the user's own rights apply again.
    const mode_t before = ::umask(022);
    platform::begin_private_start_up();
    std::ofstream(root / "during") << "x";
    fs::create_directory(root / "during-folder");
    platform::end_private_start_up();
    std::ofstream(root / "after") << "x";
    ::umask(before);
    EXPECT_EQ(mode_of(root / "during"), 0600u);
    EXPECT_EQ(mode_of(root / "during-folder"), 0700u);
    EXPECT_EQ(mode_of(root / "after"), 0644u);
    fs::remove_all(root);
}
