#include "database/location.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "database/db_state.hpp"

#ifndef QV_DEV_TREE_MARKER
// A development tree keeps the native code in this folder beside its data folder.
#define QV_DEV_TREE_MARKER "src"
#endif

namespace tessaloom::database {
namespace {

constexpr const char* kTables[] = {"crawl_tasks",      "crawl_pages", "tracked_keywords", "rank_snapshots",
                                   "wp_posts",         "page_perf",   "backlinks",        "keyword_metrics"};
constexpr int kMaxFoldersWalked = 6;  // the executable's folder and up to five above it

fs::path target_in(const fs::path& base_dir) { return base_dir / "data" / "crawler.db"; }

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

std::optional<fs::path> dev_tree_candidate(const std::optional<fs::path>& exe_dir) {
    if (!exe_dir) return std::nullopt;
    fs::path folder = *exe_dir;
    for (int i = 0; i < kMaxFoldersWalked; ++i) {
        std::error_code ec;
        if (fs::is_directory(folder / QV_DEV_TREE_MARKER, ec) || fs::is_regular_file(folder / "package.json", ec))
            return folder / "data" / "crawler.db";
        if (!folder.has_parent_path() || folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

void copy_replacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

fs::path with_suffix(const fs::path& p, const char* suffix) {
    fs::path r = p;
    r += suffix;
    return r;
}

// The program's folders and files hold crawled sites, keywords and settings of one user: no other
// local user may read them. Missing folders are made 0700.
void make_private_folders(const fs::path& folder) {
    fs::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

// Takes group's and others' rights away from a file or folder of this user's that has them
// (one made by an older version, or copied in): it keeps no right beyond `mode`, and gains none,
// so a database or folder its user made read-only stays read-only. A link is left alone.
void make_private(const fs::path& path, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return;
    const mode_t now = st.st_mode & 07777;
    if ((now & mode) != now) (void)::chmod(path.c_str(), now & mode);
}

// An installed program's folder is never its data folder, even for a user (root) who may write
// there. (The development-tree marker is no help here: /usr/src and /usr/local/src exist.)
bool under_system_prefix(const fs::path& dir) {
    static constexpr std::string_view kPrefixes[] = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/opt", "/snap"};
    const std::string text = dir.lexically_normal().string();
    for (std::string_view prefix : kPrefixes)
        if (text == prefix || (text.starts_with(prefix) && text[prefix.size()] == '/')) return true;
    return false;
}

// Whether a file or folder can only have been written by this user: it is this user's (or, for a
// folder above, the administrator's), and neither its group nor others may write to it. A group
// that is the user's own private one (named as the user, its primary group, no other members)
// counts as the user. A folder above the database may also be one where everyone may add files
// but only their owners may rename or remove them (sticky, the administrator's, as /tmp is).
bool written_by_owner_only(const struct stat& st, bool folder_above) {
    const uid_t me = ::geteuid();
    if (st.st_uid != me && !(folder_above && st.st_uid == 0)) return false;
    if (st.st_mode & S_IWOTH) return folder_above && (st.st_mode & S_ISVTX) && st.st_uid == 0;
    if (!(st.st_mode & S_IWGRP)) return true;
    const passwd* user = ::getpwuid(me);
    if (!user || user->pw_gid != st.st_gid) return false;
    const group* own = ::getgrgid(st.st_gid);
    if (!own || !own->gr_name || !user->pw_name || std::string_view(own->gr_name) != user->pw_name) return false;
    for (char** member = own->gr_mem; member && *member; ++member)
        if (std::string_view(*member) != user->pw_name) return false;
    return true;
}

// An older database is taken in only when no other user can have put it or any part of it
// there: the file and its log and shared-memory files, the folder holding them and every folder
// above it (where another user could otherwise swap the folder for one of theirs). Links are
// followed, and what they lead to is what is judged.
bool planted_by_no_other_user(const fs::path& database) {
    std::error_code ec;
    const fs::path file = fs::canonical(database, ec);
    if (ec) return false;
    struct stat st {};
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path part = with_suffix(file, suffix);
        if (::lstat(part.c_str(), &st) != 0) {
            if (*suffix && errno == ENOENT) continue;
            return false;
        }
        if (!S_ISREG(st.st_mode) || !written_by_owner_only(st, false)) return false;
    }
    bool holder = true;
    for (fs::path folder = file.parent_path();; folder = folder.parent_path()) {
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !written_by_owner_only(st, !holder))
            return false;
        holder = false;
        if (folder == folder.root_path() || folder.parent_path() == folder) return true;
    }
}

void copy_in(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    make_private_folders(target.parent_path());
    // A log or shared-memory file left beside the target belongs to the file being replaced;
    // paired with the new file SQLite would replay it into the copy and corrupt it.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(with_suffix(target, suffix), ec);
    copy_replacing(source, target);
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path companion = with_suffix(source, suffix);
        if (file_exists(companion)) copy_replacing(companion, with_suffix(target, suffix));
    }
}

}  // namespace

std::optional<fs::path> executable_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

bool folder_is_writable(const fs::path& folder) {
    // The effective user's rights, as the kernel will judge the writes (a read-only mount too).
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<fs::path> user_data_base() {
    // XDG base directories: a relative XDG_DATA_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "quorvane";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    if (!home || !*home) return std::nullopt;
    return fs::path(home) / ".local" / "share" / "quorvane";
}

fs::path base_dir_for(const fs::path& exe_dir) {
    std::error_code ec;
    const fs::path data = exe_dir / "data";
    const bool beside_ok = !under_system_prefix(exe_dir) &&
                           (fs::is_directory(data, ec) ? folder_is_writable(data) : folder_is_writable(exe_dir));
    if (beside_ok) return exe_dir;
    // An installed program's folder (/usr/bin) is not the user's to write.
    if (auto user = user_data_base()) return *user;
    return exe_dir;
}

fs::path app_base_dir() {
    if (auto dir = executable_dir()) return base_dir_for(*dir);
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) return cwd;
    return ".";
}

bool database_has_data(const fs::path& path) {
    if (!file_exists(path)) return false;
    // Read-only: a candidate is never written to, not even checkpointed, by looking at it.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    bool has_data = false;
    for (const char* table : kTables) {
        // Table names are this module's constants, never outside text.
        const std::string sql = std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && stmt &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER &&
            sqlite3_column_int64(stmt, 0) > 0)
            has_data = true;
        sqlite3_finalize(stmt);
        if (has_data) break;
    }
    sqlite3_close_v2(db);
    return has_data;
}

std::optional<fs::path> find_legacy_database(const std::vector<fs::path>& candidates, const fs::path& base_dir) {
    const fs::path target = target_in(base_dir);
    for (const auto& candidate : candidates) {
        if (candidate == target) continue;
        std::error_code ec;
        if (fs::equivalent(candidate, target, ec)) continue;  // the target under another name
        if (planted_by_no_other_user(candidate) && database_has_data(candidate)) return candidate;
    }
    return std::nullopt;
}

// The data folder, the database with its companions and the keyword file readable by this user
// only; a missing database is made empty with those rights, and SQLite gives its log and
// shared-memory files the rights of the database file. The program's folder among the user's
// data folders holds the window's own storage too, whichever folder holds the database.
static void make_data_private(const fs::path& target) {
    if (auto user_base = user_data_base()) make_private(*user_base, 0700);
    make_private(target.parent_path(), 0700);
    if (int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"}) make_private(with_suffix(target, suffix), 0600);
    make_private(target.parent_path() / "keywords.json", 0600);
}

fs::path locate_database_from(const std::optional<fs::path>& exe_dir, const fs::path& base_dir) {
    make_private_folders(base_dir / "data");
    const fs::path target = target_in(base_dir);
    if (!database_has_data(target)) {
        // Only places this program itself keeps data are searched: a database in the working
        // folder may be anyone's (a downloaded archive, a shared folder), and taking it in would
        // show its crawls and send its settings' requests as the user's own.
        std::vector<fs::path> candidates;
        if (auto dev = dev_tree_candidate(exe_dir)) candidates.push_back(*dev);
        // A database kept beside the executable before it moved to the user's folder.
        if (exe_dir) candidates.push_back(target_in(*exe_dir));
        if (auto source = find_legacy_database(candidates, base_dir)) copy_in(*source, target);
    }
    make_data_private(target);
    return target;
}

fs::path locate_database() { return locate_database_from(executable_dir(), app_base_dir()); }

std::string path_to_utf8(const fs::path& path) { return to_valid_utf8(path.native()); }

std::shared_ptr<DbState> make_database_state_from(const std::optional<fs::path>& exe_dir, const fs::path& base_dir) {
    const std::string path = path_to_utf8(locate_database_from(exe_dir, base_dir));
    log::debug("tessaloom", "database path = {}", path);
    return std::make_shared<DbState>(path);
}

std::shared_ptr<DbState> make_database_state() { return make_database_state_from(executable_dir(), app_base_dir()); }

}  // namespace tessaloom::database
