#pragma once
// Where the database lives: data/crawler.db beside the executable, or, when the executable's
// folder is not the user's to write or lies under a system prefix such as /usr (an installed
// program), under $XDG_DATA_HOME/quorvane. When that file holds nothing, an older database the
// program kept elsewhere (a development tree's, or the one beside the executable) is copied in
// once, when no other user can have written it. The folders are the user's alone (0700), the database and the keyword file too (0600).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::database {

namespace fs = std::filesystem;
class DbState;

/// Start-up's part of storage, for the setup hook: resolves the database location (with the
/// copy-in of an older database), logs "database path = <path>" at debug level with target
/// "tessaloom", and returns the state to register, both connections still closed.
std::shared_ptr<DbState> make_database_state();
/// The same with the folders given (see locate_database_from).
std::shared_ptr<DbState> make_database_state_from(const std::optional<fs::path>& exe_dir, const fs::path& base_dir);

/// The folder of the running executable when the user can write its data folder there and it is
/// not an installed program's (under /usr, /opt …), else
/// $XDG_DATA_HOME/quorvane (~/.local/share/quorvane); without an executable's folder the current
/// folder, else ".".
fs::path app_base_dir();

/// The base folder for an executable in `exe_dir` (see app_base_dir).
fs::path base_dir_for(const fs::path& exe_dir);

/// The executable's folder, when the operating system tells it.
std::optional<fs::path> executable_dir();

/// Resolves the database path for this process (creating the data folder, copying in an older
/// database when the target has no data, making the folder and files private and the database
/// file, empty, when missing). Never fails; every step's failure is silent.
fs::path locate_database();

/// The same with the executable's folder and the base folder given (tests point them at a
/// temporary tree).
fs::path locate_database_from(const std::optional<fs::path>& exe_dir, const fs::path& base_dir);

/// True when `path` is a database holding at least one row in any of the program's tables.
/// The file is opened read-only and nothing in it (or beside it) is changed.
bool database_has_data(const fs::path& path);

/// The first candidate that is not the target (base/data/crawler.db), has data and was written by
/// this user alone: the file, its folder and every folder above are this user's (the folders
/// above may be the administrator's) and no other user may write to any of them.
std::optional<fs::path> find_legacy_database(const std::vector<fs::path>& candidates, const fs::path& base_dir);

/// The path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_to_utf8(const fs::path& path);

}  // namespace tessaloom::database
