#include "app/env_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessaloom::app {
namespace fs = std::filesystem;
namespace {

// The variables a `.env` file may set. Left out on purpose, though the program reads them from the
// real environment: the proxy variables (a proxy named by a stray file would see every request,
// passwords included), CHROMIUM_PATH (a stray file would choose the program that runs) and
// UPDATE_API_BASE (a stray file would choose the update service, whose answer can force an
// update dialog and names the address its button opens).
constexpr std::string_view kProgramVariables[] = {
    "LOG_FILTER", "NO_COLOR", "UPDATE_PRODUCT", "UPDATE_CHANNEL",
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool valid_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

std::optional<std::string> parse_value(std::string_view v) {
    if (v.empty()) return std::string();
    if (v.front() == '\'') {
        auto end = v.find('\'', 1);
        if (end == std::string_view::npos) return std::nullopt;
        auto rest = trim(v.substr(end + 1));
        if (!rest.empty() && rest.front() != '#') return std::nullopt;
        return std::string(v.substr(1, end - 1));
    }
    if (v.front() == '"') {
        std::string out;
        for (std::size_t i = 1; i < v.size(); ++i) {
            char c = v[i];
            if (c == '\\' && i + 1 < v.size()) {
                char n = v[++i];
                out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
            } else if (c == '"') {
                auto rest = trim(v.substr(i + 1));
                if (!rest.empty() && rest.front() != '#') return std::nullopt;
                return out;
            } else {
                out += c;
            }
        }
        return std::nullopt;  // no closing quote
    }
    auto comment = v.find(" #");
    if (comment != std::string_view::npos) v = v.substr(0, comment);
    return std::string(trim(v));
}

}  // namespace

std::optional<fs::path> find_env_file(const fs::path& start) {
    std::error_code ec;
    fs::path dir = fs::absolute(start, ec);
    if (ec) return std::nullopt;
    while (true) {
        fs::path candidate = dir / ".env";
        auto st = fs::status(candidate, ec);
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) return std::nullopt;
        if (!ec && st.type() == fs::file_type::regular) return candidate;
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
        dir = dir.parent_path();
    }
}

std::vector<std::pair<std::string, std::string>> parse_env_text(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("export ")) line = trim(line.substr(7));
        auto eq = line.find('=');
        if (eq == std::string_view::npos) break;
        std::string_view name = trim(line.substr(0, eq));
        if (!valid_name(name)) break;
        auto value = parse_value(trim(line.substr(eq + 1)));
        if (!value) break;
        out.emplace_back(std::string(name), std::move(*value));
    }
    return out;
}

bool is_program_variable(std::string_view name) {
    return std::find(std::begin(kProgramVariables), std::end(kProgramVariables), name) != std::end(kProgramVariables);
}

std::vector<std::string> load_env_file(const fs::path& file) {
    std::vector<std::string> ignored;
    std::ifstream in(file, std::ios::binary);
    if (!in) return ignored;
    std::ostringstream ss;
    ss << in.rdbuf();
    for (const auto& [name, value] : parse_env_text(ss.str())) {
        if (is_program_variable(name))
            ::setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
        else if (std::find(ignored.begin(), ignored.end(), name) == ignored.end())
            ignored.push_back(name);
    }
    return ignored;
}

std::vector<std::string> load_dotenv() {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    if (ec) return {};
    if (auto file = find_env_file(cwd)) return load_env_file(*file);
    return {};
}

}  // namespace tessaloom::app
