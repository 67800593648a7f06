/*
 * Keeps a list of URLs in a JSON file in the database's folder. The two commands find that folder
 * from the database path and pass it to the load and store functions, which share one path helper
 * and, for writing, one text form. Loading creates the file with the defaults if it is missing,
 * then reads it back like an existing one.
 */
#include "commands/dominant_urls.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/file_write.hpp"
#include "base/json.hpp"
#include "base/localized.hpp"
#include "base/utf8.hpp"

namespace tessaloom::commands {
namespace {

namespace fs = std::filesystem;

// The key must stay the same as the one load_dominant_urls looks up, or saved lists would read
// back as empty.
std::string list_file_text(const std::vector<std::string>& urls) {
    json doc = json::object();
    doc["dominantUrls"] = urls;
    return dump_json(doc);
}

// The database is always data/crawler.db beside the executable, so its folder is the data folder
// (and tests that point the database at a temporary folder get the list there too).
fs::path data_dir_of(const database::DbState& db) { return fs::path(db.db_path()).parent_path(); }

}  // namespace

std::vector<std::string> default_dominant_urls() {
    return {"https://apps.apple.com", "https://poki.com", "https://www.youtube.com"};
}

fs::path keywords_json_path(const fs::path& data_dir) {
    // The error code keeps create_directories from throwing; its value is deliberately not
    // examined here.
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    return data_dir / "keywords.json";
}

std::vector<std::string> load_dominant_urls(const fs::path& data_dir) {
    const fs::path path = keywords_json_path(data_dir);
    std::error_code ec;
    const bool exists = fs::exists(path, ec) && !ec;  // a failed query counts as missing
    if (!exists) {
        // When the new file can't be written there is nothing to read back, so the defaults are
        // returned from memory.
        if (!write_file_atomically(path, list_file_text(default_dominant_urls()), 0600)) return default_dominant_urls();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return default_dominant_urls();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !is_valid_utf8(text)) return default_dominant_urls();

    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so it yields an empty list and not the defaults.
    const json doc = json::parse(text, nullptr, false);
    std::vector<std::string> urls;
    if (!doc.is_object()) return urls;
    auto it = doc.find("dominantUrls");
    if (it == doc.end() || !it->is_array()) return urls;
    // Entries of other kinds are skipped, while order and duplicates stay: ["a", 5, "b", "a"]
    // gives a, b, a.
    for (const auto& entry : *it)
        if (entry.is_string()) urls.push_back(entry.get<std::string>());
    return urls;
}

Result<void> store_dominant_urls(const fs::path& data_dir, const std::vector<std::string>& urls,
                                 std::string_view locale) {
    // Mode 0600 lets only the file's owner read and write it, the same as when loading creates it.
    auto written = write_file_atomically(keywords_json_path(data_dir), list_file_text(urls), 0600);
    if (!written)
        return fail(pick_localized(locale, "写入 keywords.json 失败: ", "Could not write keywords.json: ") +
                    written.error());
    return ok();
}

Result<std::vector<std::string>> get_dominant_urls(std::shared_ptr<database::DbState> db) {
    return load_dominant_urls(data_dir_of(*db));
}

Result<void> save_dominant_urls(std::shared_ptr<database::DbState> db, std::vector<std::string> urls,
                               std::optional<std::string> locale) {
    return store_dominant_urls(data_dir_of(*db), urls, locale.value_or(""));
}

}  // namespace tessaloom::commands
