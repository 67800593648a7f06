#pragma once
// The dominant-URL list: platforms whose pages crowd the first result pages, kept as
// {"dominantUrls": [...]} in keywords.json in the data folder beside the database. The only
// setting the back end keeps for the user; read afresh on every load, never cached.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "database/db_state.hpp"

namespace tessaloom::commands {

/// Written when the file does not exist yet: an app store, a games portal, a video platform.
std::vector<std::string> default_dominant_urls();

/// `data_dir`/keywords.json, creating the folder (and its parents) first; a failure to create it
/// shows only as the failure of the following read or write.
std::filesystem::path keywords_json_path(const std::filesystem::path& data_dir);

/// The list in `data_dir`: the defaults (written to a new file) when the file is missing or
/// unreadable, the text entries of "dominantUrls" otherwise, an empty list for any other content.
/// An existing file is never rewritten by loading.
std::vector<std::string> load_dominant_urls(const std::filesystem::path& data_dir);

/// Replaces the file's whole content with the given list, in order; a failure is said in the
/// locale's language.
Result<void> store_dominant_urls(const std::filesystem::path& data_dir, const std::vector<std::string>& urls,
                                 std::string_view locale);

/// `get_dominant_urls`: the list in the folder that holds the database. Never fails.
Result<std::vector<std::string>> get_dominant_urls(std::shared_ptr<database::DbState> db);

/// `save_dominant_urls`: replaces the list; fails with "写入 keywords.json 失败: {}", or its English
/// form for an English `locale`.
Result<void> save_dominant_urls(std::shared_ptr<database::DbState> db, std::vector<std::string> urls,
                               std::optional<std::string> locale);

}  // namespace tessaloom::commands
