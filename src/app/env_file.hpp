#pragma once
// The optional `.env` file: NAME=value assignments applied at start-up where the environment does
// not already hold the variable. It is searched for in every parent folder, so a file planted
// there must not reach the loader, the toolkit or the HTTP client: only the program's own
// variables are taken from it, and every other name is ignored and reported.
//
// Syntax: one assignment per line; blank lines and lines starting with "#" are skipped; an
// optional "export " prefix; values may be 'single-quoted' (literal), "double-quoted" (\n, \t,
// \", \\ escapes) or bare (trimmed, a " #" starts a comment). A line that is none of these stops
// the loading; the assignments before it stay applied.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom::app {

/// From `start` up to the root: the first `.env` that is a regular file. A directory named .env
/// is passed over; an error other than "not found" ends the search with nothing.
std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start);

/// The assignments of a file's text up to the first line that does not parse (BOM skipped).
std::vector<std::pair<std::string, std::string>> parse_env_text(std::string_view text);

/// The variables the program itself reads, the only ones a `.env` file may set.
bool is_program_variable(std::string_view name);

/// Applies the file's assignments of the program's own variables (environment wins) and
/// answers the other names it held, in file order, each once. Every failure is silent.
std::vector<std::string> load_env_file(const std::filesystem::path& file);

/// Search from the working folder and load; answers the names that were ignored.
std::vector<std::string> load_dotenv();

}  // namespace tessaloom::app
