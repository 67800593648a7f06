#include "database/location.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "db_fixture.hpp"

using namespace qv_test;

namespace {

const std::string kTasksTable = "CREATE TABLE crawl_tasks (id INTEGER PRIMARY KEY, base_url TEXT, created_at TEXT);";

void make_db_with_task(const fs::path& p, const std::string& url = "https://old.test/") {
    run_sql(p, kTasksTable + "INSERT INTO crawl_tasks (base_url, created_at) VALUES ('" + url + "', '1');");
}

std::string first_task_url(const fs::path& p) {
    auto conn = Connection::open(p.string());
    if (!conn) return "";
    auto st = conn->prepare("SELECT base_url FROM crawl_tasks ORDER BY id LIMIT 1");
    if (!st || !st->step().value_or(false)) return "";
    return st->text(0).value_or("");
}

// Changes the current folder for the life of the object (for the relative candidate).
struct InFolder {
    fs::path old = fs::current_path();
    explicit InFolder(const fs::path& p) { fs::current_path(p); }
    ~InFolder() { fs::current_path(old); }
};

}  // namespace

TEST(DatabaseHasData, AnyTableWithARowCounts) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string sql;  // empty: no file at all
        bool has_data;
    };
    const Case cases[] = {
        {"missing file", "", false},
        {"task", kTasksTable + "INSERT INTO crawl_tasks VALUES (1, 'u', '1');", true},
        {"empty tasks", kTasksTable, false},
        {"no tables", "PRAGMA user_version = 1;", false},
        {"only posts", "CREATE TABLE wp_posts (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO wp_posts VALUES (1, 't');",
         true},
        {"only metrics",
         "CREATE TABLE keyword_metrics (id INTEGER PRIMARY KEY, keyword TEXT); INSERT INTO keyword_metrics VALUES (1, 'k');",
         true},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / c.name / "crawler.db";
        if (!c.sql.empty()) run_sql(p, c.sql);
        EXPECT_EQ(database_has_data(p), c.has_data) << c.name;
    }
    write_file(dir / "junk.db", std::string(8192, 'x'));
    EXPECT_FALSE(database_has_data(dir / "junk.db"));
}

TEST(DatabaseHasData, CandidateIsOnlyRead) {
    // The data sits only in the write-ahead log of a database another process still has open.
    TempDir dir;
    const fs::path p = dir / "old" / "crawler.db";
    fs::create_directories(p.parent_path());
    auto writer = Connection::open(p.string());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + kTasksTable +
                             "INSERT INTO crawl_tasks VALUES (1, 'u', '1');"));
    const std::string main_before = read_file(p), wal_before = read_file(p.string() + "-wal");
    ASSERT_FALSE(wal_before.empty());

    EXPECT_TRUE(database_has_data(p));
    EXPECT_EQ(read_file(p), main_before);
    EXPECT_EQ(read_file(p.string() + "-wal"), wal_before);
}

TEST(LocateDatabase, CopyInRules) {
    struct Case {
        const char* name;
        std::string target_sql;  // "" = no target file, "junk" = not a database
        bool source_has_data;
        bool expect_copy;
    };
    const Case cases[] = {
        {"target with a task is kept", kTasksTable + "INSERT INTO crawl_tasks VALUES (1, 'https://mine.test/', '1');",
         true, false},
        {"target with only posts is kept",
         "CREATE TABLE wp_posts (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO wp_posts VALUES (1, 't');", true,
         false},
        {"missing target is filled", "", true, true},
        {"empty target is replaced", kTasksTable, true, true},
        {"junk target is replaced", "junk", true, true},
        {"no candidate with data", "", false, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path dev = dir / "dev";
        const fs::path exe_dir = dev / "build" / "release" / "bin";  // three folders below the marker
        fs::create_directories(exe_dir);
        write_file(dev / "package.json", "{}");
        const fs::path source = dev / "data" / "crawler.db";
        if (c.source_has_data)
            make_db_with_task(source, "https://old.test/");
        else
            run_sql(source, kTasksTable);
        const fs::path target = exe_dir / "data" / "crawler.db";
        if (c.target_sql == "junk")
            write_file(target, "not a database");
        else if (!c.target_sql.empty())
            run_sql(target, c.target_sql);
        const std::string before = fs::exists(target) ? read_file(target) : "";

        InFolder cwd(dir.path());  // no relative candidate here
        EXPECT_EQ(locate_database_from(exe_dir, exe_dir), target) << c.name;
        EXPECT_TRUE(fs::is_directory(exe_dir / "data")) << c.name;
        if (c.expect_copy) {
            EXPECT_EQ(read_file(target), read_file(source)) << c.name;
            EXPECT_EQ(first_task_url(target), "https://old.test/") << c.name;
        } else {
            EXPECT_EQ(fs::exists(target) ? read_file(target) : "", before) << c.name;
        }
    }
}

TEST(LocateDatabase, CompanionsOfSourceAndTarget) {
    TempDir dir;
    const fs::path exe_dir = dir / "app";
    fs::create_directories(exe_dir);
    fs::create_directories(dir / "src");  // the development-tree marker, one folder up
    const fs::path source = dir / "data" / "crawler.db";
    // The source keeps its newest rows in its log: copied with it, the target must see them.
    fs::create_directories(source.parent_path());
    {
        auto writer = Connection::open(source.string());
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + kTasksTable +
                                 "INSERT INTO crawl_tasks VALUES (1, 'https://in-wal.test/', '1');"));
        // Keep the log but drop the shared-memory file, as a crash could leave it.
        const std::string wal = read_file(source.string() + "-wal");
        writer = Connection::open(":memory:");
        write_file(source.string() + "-wal", wal);
        fs::remove(source.string() + "-shm");
    }
    const fs::path target = exe_dir / "data" / "crawler.db";
    write_file(target.string() + "-wal", std::string(4096, '\x7f'));  // stale leftovers
    write_file(target.string() + "-shm", std::string(32768, '\x7f'));

    InFolder cwd(dir.path() / "app");
    EXPECT_EQ(locate_database_from(exe_dir, exe_dir), target);
    // The log came along; the stale shared-memory file did not survive (a reader of the source
    // may have made the source a fresh one, which then travels with it).
    EXPECT_EQ(read_file(target.string() + "-wal"), read_file(source.string() + "-wal"));
    EXPECT_NE(read_file(target.string() + "-shm"), std::string(32768, '\x7f'));
    EXPECT_EQ(first_task_url(target), "https://in-wal.test/");
}

TEST(LocateDatabase, MarkerSearchDepthAndRelativeCandidate) {
    struct Case {
        const char* name;
        int levels_below_marker;  // how far the executable's folder lies below the marker's folder
        bool marker_is_src_folder;
        bool found;
    };
    const Case cases[] = {
        {"marker in the executable's folder's parent", 1, false, true},
        {"marker five folders up", 5, true, true},
        {"marker six folders up", 6, false, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path root = dir / "tree";
        fs::path exe_dir = root;
        for (int i = 0; i < c.levels_below_marker; ++i) exe_dir /= "d" + std::to_string(i);
        fs::create_directories(exe_dir);
        if (c.marker_is_src_folder)
            fs::create_directories(root / "src");
        else
            write_file(root / "package.json", "{}");
        make_db_with_task(root / "data" / "crawler.db");
        InFolder cwd(dir.path());
        const fs::path target = locate_database_from(exe_dir, exe_dir);
        EXPECT_EQ(database_has_data(target), c.found) << c.name;
    }

    // The executable's own folder holds the marker: that candidate is the target itself and is
    // skipped. A database in the working folder is not taken in: anyone may have put it there.
    TempDir dir;
    const fs::path exe_dir = dir / "app";
    write_file(exe_dir / "package.json", "{}");
    make_db_with_task(dir / "work" / "data" / "crawler.db", "https://planted.test/");
    {
        InFolder cwd(dir / "work");
        EXPECT_FALSE(database_has_data(locate_database_from(exe_dir, exe_dir)));
        EXPECT_EQ(first_task_url(dir / "work" / "data" / "crawler.db"), "https://planted.test/");
    }
    // The current folder is the base folder: the target is made, empty.
    TempDir other;
    InFolder cwd(other.path());
    const fs::path target = locate_database_from(std::nullopt, other.path());
    EXPECT_EQ(target, other / "data" / "crawler.db");
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(LocateDatabase, BaseFolderAndPathText) {
    EXPECT_FALSE(app_base_dir().empty());
    EXPECT_EQ(app_base_dir(), executable_dir().value_or(fs::current_path()));
    EXPECT_EQ(path_to_utf8(fs::path("/tmp/\xff/crawler.db")), "/tmp/\xEF\xBF\xBD/crawler.db");
}

// What an installed program meets: its folder belongs to another user (root, under /usr/bin).
// Run as an unprivileged user so the kernel's verdict is the real one, also when tests run as root.
TEST(LocateDatabase, AProgramFolderTheUserCannotWriteKeepsDataInTheUsersDataFolder) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "mine");
    fs::permissions(dir / "bin", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "mine", fs::perms::all);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        } else {
            fs::permissions(dir / "bin", fs::perms::owner_write, std::filesystem::perm_options::remove);
        }
        auto report = [&](const std::string& text) { (void)!::write(fds[1], text.data(), text.size()); };
        ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        report(base_dir_for(dir / "bin").string() + "\n");
        report(base_dir_for(dir / "mine").string() + "\n");
        ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        report(base_dir_for(dir / "bin").string() + "\n");
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, (dir / "xdg" / "quorvane").string() + "\n" + (dir / "mine").string() + "\n" +
                       (dir / "home" / ".local" / "share" / "quorvane").string() + "\n");
}

TEST(LocateDatabase, StartUpStateLogsThePathAndOpensNothing) {
    TempDir dir;
    InFolder cwd(dir.path());
    LogCapture log("debug");
    auto db = make_database_state_from(dir / "app", dir / "app");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->db_path(), (dir / "app" / "data" / "crawler.db").string());
    EXPECT_TRUE(fs::is_directory(dir / "app" / "data"));
    EXPECT_EQ(fs::file_size(db->db_path()), 0u) << "made empty for its rights, and not opened";
    EXPECT_NE(log.text().find(" tessaloom: database path = " + db->db_path()), std::string::npos) << log.text();
}

namespace {
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
}  // namespace

// Crawled sites, keywords and settings are the user's alone, under the usual umask too: new
// folders 0700, the database and what SQLite makes beside it 0600, and an older version's open
// rights taken back at the next start.
TEST(LocateDatabase, TheDataFolderAndItsFilesAreTheUsersAlone) {
    const mode_t old_umask = ::umask(022);
    TempDir dir;
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);

    // First start in the user's data folder (an installed program): every folder made is private.
    const fs::path user_base = dir / "xdg" / "quorvane";
    const fs::path target = locate_database_from(dir / "elsewhere", user_base);
    EXPECT_EQ(mode_of(dir / "xdg"), 0700u);
    EXPECT_EQ(mode_of(user_base), 0700u);
    EXPECT_EQ(mode_of(user_base / "data"), 0700u);
    EXPECT_EQ(mode_of(target), 0600u);
    {
        auto conn = Connection::open(target.string());
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec("PRAGMA journal_mode=WAL;" + kTasksTable +
                               "INSERT INTO crawl_tasks (base_url, created_at) VALUES ('https://a.test/', '1');"));
        EXPECT_EQ(mode_of(target.string() + "-wal"), 0600u);
        EXPECT_EQ(mode_of(target.string() + "-shm"), 0600u);
    }

    // An older start left everything readable by all, beside a build.
    const fs::path exe_dir = dir / "build";
    make_db_with_task(exe_dir / "data" / "crawler.db");
    write_file(exe_dir / "data" / "crawler.db-wal", "");
    write_file(exe_dir / "data" / "keywords.json", "{\"dominantUrls\":[]}");
    for (const char* name : {"crawler.db", "crawler.db-wal", "keywords.json"}) ::chmod((exe_dir / "data" / name).c_str(), 0644);
    ::chmod((exe_dir / "data").c_str(), 0755);
    ::chmod(exe_dir.c_str(), 0755);
    EXPECT_EQ(locate_database_from(exe_dir, exe_dir), exe_dir / "data" / "crawler.db");
    EXPECT_EQ(mode_of(exe_dir / "data"), 0700u);
    for (const char* name : {"crawler.db", "crawler.db-wal", "keywords.json"})
        EXPECT_EQ(mode_of(exe_dir / "data" / name), 0600u) << name;
    EXPECT_EQ(mode_of(exe_dir), 0755u) << "the executable's own folder is not the program's to change";
    // The window's storage left the program's folder among the user's data folders open to all.
    ::chmod(user_base.c_str(), 0755);
    locate_database_from(exe_dir, exe_dir);
    EXPECT_EQ(mode_of(user_base), 0700u);
    EXPECT_EQ(first_task_url(exe_dir / "data" / "crawler.db"), "https://old.test/");

    if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    ::umask(old_umask);
}

// Taking rights away never gives any: a database its user made read-only stays read-only (the
// program then shows what it holds and refuses to change it).
TEST(LocateDatabase, ADatabaseItsUserMadeReadOnlyStaysReadOnly) {
    TempDir dir;
    const fs::path exe_dir = dir / "build";
    make_db_with_task(exe_dir / "data" / "crawler.db");
    write_file(exe_dir / "data" / "crawler.db-wal", "");
    ::chmod((exe_dir / "data" / "crawler.db").c_str(), 0444);
    ::chmod((exe_dir / "data" / "crawler.db-wal").c_str(), 0644);
    EXPECT_EQ(locate_database_from(exe_dir, exe_dir), exe_dir / "data" / "crawler.db");
    EXPECT_EQ(mode_of(exe_dir / "data" / "crawler.db"), 0400u);
    EXPECT_EQ(mode_of(exe_dir / "data" / "crawler.db-wal"), 0600u);
}

// An older database is taken in only when no other user can have put it, or any part of the
// path to it, where it is: a development tree in a shared folder is anyone's to fill.
TEST(LocateDatabase, ADatabaseAnotherUserCouldHaveWrittenIsNotTakenIn) {
    const mode_t old_umask = ::umask(022);
    const bool root = ::geteuid() == 0;  // only the administrator can give a file to another user
    constexpr uid_t kOtherUser = 65534;
    struct Case {
        const char* name;
        std::function<void(const fs::path& tree)> plant;
        bool taken_in;
    };
    const auto chmod_to = [](const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p; };
    const auto give_away = [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0) << p; };
    std::vector<Case> cases = {
        {"the user's own tree", [](const fs::path&) {}, true},
        {"a data folder anyone may write to", [&](const fs::path& t) { chmod_to(t / "data", 0777); }, false},
        {"a tree folder anyone may write to", [&](const fs::path& t) { chmod_to(t, 0777); }, false},
        {"a tree folder anyone may add to, sticky but not the administrator's",
         [&](const fs::path& t) { chmod_to(t, 01777); }, root},
        {"a shared folder above the tree", [&](const fs::path& t) { chmod_to(t.parent_path(), 0777); }, false},
        {"a database anyone may write to", [&](const fs::path& t) { chmod_to(t / "data" / "crawler.db", 0666); },
         false},
        {"a log beside it anyone may write to",
         [&](const fs::path& t) {
             write_file(t / "data" / "crawler.db-wal", "");
             chmod_to(t / "data" / "crawler.db-wal", 0646);
         },
         false},
        {"a data folder reached through a link into a shared folder",
         [&](const fs::path& t) {
             fs::rename(t / "data", t.parent_path() / "shared");
             chmod_to(t.parent_path() / "shared", 0777);
             fs::create_directory_symlink(t.parent_path() / "shared", t / "data");
         },
         false},
    };
    if (root) {
        cases.push_back({"a data folder of another user", [&](const fs::path& t) { give_away(t / "data"); }, false});
        cases.push_back({"a database of another user", [&](const fs::path& t) { give_away(t / "data" / "crawler.db"); },
                         false});
        cases.push_back({"a tree folder of another user", [&](const fs::path& t) { give_away(t); }, false});
        cases.push_back({"a data folder its group may write to, a group of others",
                         [&](const fs::path& t) {
                             ASSERT_EQ(::chown((t / "data").c_str(), 0, kOtherUser), 0);
                             chmod_to(t / "data", 0775);
                         },
                         false});
    }
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path tree = dir / "shared" / "dev";
        const fs::path exe_dir = tree / "build" / "bin";
        fs::create_directories(exe_dir);
        write_file(tree / "package.json", "{}");
        make_db_with_task(tree / "data" / "crawler.db", "https://planted.test/");
        c.plant(tree);
        InFolder cwd(dir.path());
        const fs::path target = locate_database_from(exe_dir, exe_dir);
        EXPECT_EQ(first_task_url(target), c.taken_in ? "https://planted.test/" : "") << c.name;
        EXPECT_EQ(first_task_url(tree / "data" / "crawler.db"), "https://planted.test/") << c.name << ": left alone";
    }
    ::umask(old_umask);
}

// Run as root, an installed program could write beside itself (/usr/bin): it never does.
TEST(LocateDatabase, AnInstalledProgramNeverKeepsDataBesideItself) {
    TempDir dir;
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    for (const char* installed : {"/usr/bin", "/usr/local/bin", "/opt/quorvane", "/usr/lib/quorvane/"})
        EXPECT_EQ(base_dir_for(installed), dir / "xdg" / "quorvane") << installed;
    fs::create_directories(dir / "usr" / "bin");
    EXPECT_EQ(base_dir_for(dir / "usr" / "bin"), dir / "usr" / "bin") << "only the system's own prefixes count";
    if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}
