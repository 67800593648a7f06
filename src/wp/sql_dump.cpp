#include "wp/sql_dump.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/text.hpp"

namespace tessaloom::wp {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_identifier_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::int64_t parse_wp_id(std::string_view v) {
    if (v.starts_with('+')) {
        v.remove_prefix(1);
        if (v.starts_with('-')) return -1;
    }
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return -1;
    return n;
}

bool is_image_address(std::string_view v) {
    if (v.size() <= 3 || !v.starts_with("http")) return false;
    for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp", ".gif"})
        if (v.ends_with(ext)) return true;
    return false;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    std::vector<database::WpPostInput> run() {
        while (find_insert()) statement();
        return std::move(rows_);
    }

private:
    // Step 1: the next "insert" in any letter case, anywhere (inside words and strings too).
    bool find_insert() {
        const std::size_t n = t_.size();
        for (; p_ + 6 <= n; ++p_) {
            if ((t_[p_] | 0x20) == 'i' && match_keyword_ci(t_, p_, "insert")) {
                p_ += 6;
                return true;
            }
        }
        p_ = n;
        return false;
    }

    void statement() {
        skip_space();
        if (match_keyword_ci(t_, p_, "into")) p_ += 4;
        skip_space();
        const std::string_view table = identifier();
        if (!table.ends_with("posts")) return;  // the search goes on right after the name

        std::unordered_map<std::string, std::size_t> columns;
        if (!column_list(columns)) {
            skip_past_semicolon();
            return;
        }
        skip_space();
        if (match_keyword_ci(t_, p_, "values")) p_ += 6;

        std::vector<std::string> values;
        while (true) {
            skip_space();
            if (!at('(')) break;
            ++p_;
            values.clear();
            if (!tuple(values)) return;  // open at the end of the text: nothing more to read
            if (values.empty()) break;
            if (!columns.empty()) keep(row(columns, values));
            skip_space();
            if (!at(',')) break;
            ++p_;
        }
        skip_past_semicolon();
    }

    // Step 5: an optional "(" identifiers separated by commas ")". False when the list holds a
    // byte it cannot read or never closes; the statement then ends.
    bool column_list(std::unordered_map<std::string, std::size_t>& columns) {
        skip_space();
        if (!at('(')) return true;
        ++p_;
        for (std::size_t index = 0;; ++index) {
            skip_space();
            if (at(')') && index == 0) {
                ++p_;
                return true;
            }
            std::string name(identifier());
            for (char& c : name) c = lower(c);
            columns[std::move(name)] = index;  // a repeated name: the later position counts
            skip_space();
            if (at(',')) {
                ++p_;
                continue;
            }
            if (at(')')) {
                ++p_;
                return true;
            }
            return false;
        }
    }

    // Step 3: a backquoted name (no escapes) or a run of letters, digits and underscores.
    std::string_view identifier() {
        skip_space();
        if (at('`')) {
            const std::size_t start = p_ + 1;
            const std::size_t close = t_.find('`', start);
            if (close == std::string_view::npos) {
                p_ = t_.size();
                return t_.substr(start);
            }
            p_ = close + 1;
            return t_.substr(start, close - start);
        }
        const std::size_t start = p_;
        while (p_ < t_.size() && is_identifier_byte(t_[p_])) ++p_;
        return t_.substr(start, p_ - start);
    }

    // The values of one tuple up to its ")". False when the text ends inside it.
    bool tuple(std::vector<std::string>& values) {
        while (true) {
            skip_space();
            if (p_ >= t_.size()) return false;
            if (at(')')) {
                ++p_;
                return true;
            }
            values.push_back(value());
            skip_space();
            if (at(',')) ++p_;
        }
    }

    std::string value() {
        const char c = t_[p_];
        if (c == '\'' || c == '"') return quoted(c);
        if (match_keyword_ci(t_, p_, "null")) {
            p_ += 4;
            return {};
        }
        const std::size_t start = p_;
        while (p_ < t_.size() && t_[p_] != ',' && t_[p_] != ')' && t_[p_] != '\n') ++p_;
        return std::string(trim_ascii_blanks(t_.substr(start, p_ - start)));
    }

    // A string up to the next quote of its kind that no backslash directly precedes; such an
    // escaped quote loses its backslash, every other backslash stays as written.
    std::string quoted(char quote) {
        std::string out;
        const std::size_t content = ++p_;
        while (true) {
            const std::size_t q = t_.find(quote, p_);
            if (q == std::string_view::npos) {
                out.append(t_.substr(p_));
                p_ = t_.size();
                return out;
            }
            if (q > content && t_[q - 1] == '\\') {
                out.append(t_.substr(p_, q - 1 - p_));
                out += quote;
                p_ = q + 1;
                continue;
            }
            out.append(t_.substr(p_, q - p_));
            p_ = q + 1;
            return out;
        }
    }

    static std::string_view trim_ascii_blanks(std::string_view s) {
        while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
        while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
        return s;
    }

    static database::WpPostInput row(const std::unordered_map<std::string, std::size_t>& columns,
                                     std::vector<std::string>& values) {
        const auto take = [&](const char* name) -> std::string {
            auto it = columns.find(name);
            if (it == columns.end() || it->second >= values.size()) return {};
            return std::move(values[it->second]);
        };
        database::WpPostInput post;
        auto id_column = columns.find("id");
        if (id_column != columns.end() && id_column->second < values.size())
            post.wp_id = parse_wp_id(values[id_column->second]);
        post.title = take("post_title");
        post.content = take("post_content");
        post.permalink = take("post_name");
        post.meta_description = take("post_excerpt");
        std::string guid = take("guid");
        if (is_image_address(guid)) post.featured_image = std::move(guid);
        return post;
    }

    void keep(database::WpPostInput post) {
        if (!post.title.empty() || !post.content.empty()) rows_.push_back(std::move(post));
    }

    void skip_space() {
        while (p_ < t_.size() && is_space(t_[p_])) ++p_;
    }
    bool at(char c) const { return p_ < t_.size() && t_[p_] == c; }
    void skip_past_semicolon() {
        const std::size_t semi = t_.find(';', p_);
        p_ = semi == std::string_view::npos ? t_.size() : semi + 1;
    }

    std::string_view t_;
    std::size_t p_ = 0;
    std::vector<database::WpPostInput> rows_;
};

}  // namespace

bool match_keyword_ci(std::string_view text, std::size_t position, std::string_view keyword) {
    if (position > text.size() || text.size() - position < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (lower(text[position + i]) != lower(keyword[i])) return false;
    return true;
}

std::vector<database::WpPostInput> parse_wp_sql_dump(std::string_view text) { return Scanner(text).run(); }

}  // namespace tessaloom::wp
