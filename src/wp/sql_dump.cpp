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

// Words that open a table's key or constraint definitions rather than a column.
bool is_key_word(std::string_view word) {
    for (std::string_view key : {"primary", "key", "index", "unique", "constraint", "fulltext", "spatial", "foreign",
                                 "check"})
        if (word.size() == key.size() && match_keyword_ci(word, 0, key)) return true;
    return false;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    SqlDump run() {
        while (complete_) {
            skip_gap();
            if (p_ >= t_.size()) break;
            if (at(';')) {
                ++p_;
                continue;
            }
            if (keyword("insert") || keyword("replace"))
                insert_statement();
            else if (keyword("create"))
                create_statement();
            else if (keyword("start")) {
                skip_gap();
                if (keyword("transaction")) open_transaction_ = true;
                skip_statement();
            } else if (keyword("commit")) {
                open_transaction_ = false;
                skip_statement();
            } else
                skip_statement();
        }
        return {.posts = std::move(rows_), .complete = complete_, .finished = finished()};
    }

private:
    // INSERT [LOW_PRIORITY | DELAYED | HIGH_PRIORITY] [IGNORE] [INTO] name [(columns)] VALUES (…), …
    void insert_statement() {
        skip_gap();
        for (std::string_view word : {"low_priority", "delayed", "high_priority", "ignore", "into"})
            if (keyword(word)) skip_gap();
        const std::string table(table_name());
        if (!table.ends_with("posts")) return skip_statement();

        std::vector<std::string> names;
        skip_gap();
        if (at('(')) {
            if (!column_list(names)) return skip_statement();
        } else if (auto known = table_columns_.find(table); known != table_columns_.end()) {
            names = known->second;  // mysqldump's default: no list, the CREATE TABLE order
        }
        std::unordered_map<std::string, std::size_t> columns;
        for (std::size_t i = 0; i < names.size(); ++i) columns[names[i]] = i;  // a repeated name: the later counts

        skip_gap();
        if (!keyword("values")) keyword("value");
        std::vector<std::string> values;
        while (complete_) {
            skip_gap();
            if (!at('(')) break;
            ++p_;
            values.clear();
            if (!tuple(values)) return;
            if (values.empty()) break;
            if (!columns.empty()) keep(columns, values);
            skip_gap();
            if (!at(',')) break;
            ++p_;
        }
        skip_statement();
    }

    // CREATE [TEMPORARY] TABLE [IF NOT EXISTS] name (definitions …) …: remembers the column order.
    void create_statement() {
        skip_gap();
        keyword("temporary");
        skip_gap();
        if (!keyword("table")) return skip_statement();
        skip_gap();
        if (keyword("if")) {
            skip_gap();
            keyword("not");
            skip_gap();
            keyword("exists");
        }
        const std::string table(table_name());
        skip_gap();
        if (!at('(')) return skip_statement();
        ++p_;
        std::vector<std::string> columns;
        while (complete_) {
            skip_gap();
            const bool quoted_name = at('`');
            std::string name(identifier());
            if (!name.empty() && (quoted_name || !is_key_word(name))) {
                for (char& c : name) c = lower(c);
                columns.push_back(std::move(name));
            }
            const char end = skip_definition();
            if (end != ',') break;
        }
        if (complete_) table_columns_[table] = std::move(columns);
        skip_statement();
    }

    // The rest of one definition up to its ',' or the list's closing ')', which it steps over and
    // answers; 0 at the end of the text.
    char skip_definition() {
        int depth = 0;
        while (p_ < t_.size()) {
            const char c = t_[p_];
            if (c == '\'' || c == '"' || c == '`') {
                quoted(c, nullptr);
                continue;
            }
            ++p_;
            if (c == '(') ++depth;
            if (c == ')' && depth-- == 0) return ')';
            if (c == ',' && depth == 0) return ',';
        }
        complete_ = false;
        return 0;
    }

    // "(" identifiers separated by commas ")". False when the list holds a byte it cannot read.
    bool column_list(std::vector<std::string>& names) {
        ++p_;
        while (true) {
            skip_gap();
            if (at(')') && names.empty()) {
                ++p_;
                return true;
            }
            std::string name(identifier());
            for (char& c : name) c = lower(c);
            names.push_back(std::move(name));
            skip_gap();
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

    // A name, perhaps qualified by its database (`db`.`wp_posts`): the last part.
    std::string_view table_name() {
        std::string_view name = identifier();
        while (at('.')) {
            ++p_;
            name = identifier();
        }
        return name;
    }

    // A backquoted name (a doubled backquote stands for one) or a run of letters, digits and
    // underscores.
    std::string_view identifier() {
        skip_gap();
        if (at('`')) {
            const std::size_t start = p_ + 1;
            quoted('`', nullptr);
            const std::size_t end = complete_ ? p_ - 1 : t_.size();
            return t_.substr(start, end - start);
        }
        const std::size_t start = p_;
        while (p_ < t_.size() && is_identifier_byte(t_[p_])) ++p_;
        return t_.substr(start, p_ - start);
    }

    // The values of one tuple up to its ")". False when the text ends inside it.
    bool tuple(std::vector<std::string>& values) {
        while (true) {
            skip_gap();
            if (p_ >= t_.size()) {
                complete_ = false;
                return false;
            }
            if (at(')')) {
                ++p_;
                return true;
            }
            values.push_back(value());
            if (!complete_) return false;
            skip_gap();
            if (at(',')) ++p_;
        }
    }

    std::string value() {
        const char c = t_[p_];
        std::string out;
        if (c == '\'' || c == '"') {
            quoted(c, &out);
            return out;
        }
        if (keyword("null")) return out;
        const std::size_t start = p_;
        if (c == '_') {  // a character-set introducer: _utf8mb4'text', _binary 'text'
            while (p_ < t_.size() && is_identifier_byte(t_[p_])) ++p_;
            skip_gap();
            if (at('\'') || at('"')) {
                quoted(t_[p_], &out);
                return out;
            }
        }
        while (p_ < t_.size() && t_[p_] != ',' && t_[p_] != ')' && t_[p_] != '\n') ++p_;
        return std::string(trim_ascii_blanks(t_.substr(start, p_ - start)));
    }

    // A quoted string, `p_` at its opening quote, stepped past its closing one. MySQL's escapes
    // are decoded: \0 \b \n \r \t \Z stand for their control characters, \% and \_ stay two
    // characters (they only mean something in patterns), any other escaped character stands for
    // itself (\\ \' \"), and a doubled quote for one quote. Backquoted names have no escapes.
    void quoted(char quote, std::string* out) {
        ++p_;
        const std::size_t n = t_.size();
        while (p_ < n) {
            std::size_t run = p_;
            while (run < n && t_[run] != quote && (t_[run] != '\\' || quote == '`')) ++run;
            if (out) out->append(t_.substr(p_, run - p_));
            p_ = run;
            if (p_ >= n) break;
            if (t_[p_] == quote) {
                if (p_ + 1 < n && t_[p_ + 1] == quote) {
                    if (out) *out += quote;
                    p_ += 2;
                    continue;
                }
                ++p_;
                return;
            }
            if (p_ + 1 >= n) break;  // a backslash as the last byte
            const char e = t_[p_ + 1];
            p_ += 2;
            if (!out) continue;
            switch (e) {
                case '0': *out += '\0'; break;
                case 'b': *out += '\b'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'Z': *out += '\x1a'; break;
                case '%':
                case '_':
                    *out += '\\';
                    *out += e;
                    break;
                default: *out += e;
            }
        }
        p_ = n;
        complete_ = false;
    }

    static std::string_view trim_ascii_blanks(std::string_view s) {
        while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
        while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
        return s;
    }

    void keep(const std::unordered_map<std::string, std::size_t>& columns, std::vector<std::string>& values) {
        const auto column = [&](const char* name) -> std::string* {
            auto it = columns.find(name);
            return it == columns.end() || it->second >= values.size() ? nullptr : &values[it->second];
        };
        // Revisions and attachments are WordPress's bookkeeping, not articles; so are auto-drafts.
        if (const std::string* type = column("post_type"); type && *type != "post" && *type != "page") return;
        if (const std::string* status = column("post_status"); status && (*status == "inherit" || *status == "auto-draft"))
            return;
        const auto take = [&](const char* name) { return column(name) ? std::move(*column(name)) : std::string(); };

        database::WpPostInput post;
        if (const std::string* id = column("id")) post.wp_id = parse_wp_id(*id);
        post.title = take("post_title");
        post.content = take("post_content");
        if (post.title.empty() && post.content.empty()) return;
        post.permalink = take("post_name");
        post.meta_description = take("post_excerpt");
        std::string guid = take("guid");
        if (is_image_address(guid)) post.featured_image = std::move(guid);
        rows_.push_back(std::move(post));
    }

    // A keyword standing alone at the position (not the start of a longer word), stepped over.
    bool keyword(std::string_view word) {
        if (!match_keyword_ci(t_, p_, word)) return false;
        const std::size_t end = p_ + word.size();
        if (end < t_.size() && is_identifier_byte(t_[end])) return false;
        p_ = end;
        return true;
    }

    // White space and comments: "-- " and "#" to the end of the line, "/* … */" (mysqldump's
    // versioned "/*!40101 … */" included).
    void skip_gap() {
        const std::size_t n = t_.size();
        while (p_ < n) {
            const char c = t_[p_];
            if (is_space(c)) {
                ++p_;
            } else if (c == '#' || (c == '-' && p_ + 1 < n && t_[p_ + 1] == '-' && (p_ + 2 == n || is_space(t_[p_ + 2])))) {
                const std::size_t eol = t_.find('\n', p_);
                p_ = eol == std::string_view::npos ? n : eol + 1;
            } else if (c == '/' && p_ + 1 < n && t_[p_ + 1] == '*') {
                const std::size_t close = t_.find("*/", p_ + 2);
                if (close == std::string_view::npos) {
                    p_ = n;
                    complete_ = false;
                    return;
                }
                p_ = close + 2;
            } else {
                return;
            }
        }
    }

    // To just after the statement's ";" outside strings and comments; a text that ends first was
    // cut off inside the statement.
    void skip_statement() {
        while (complete_) {
            skip_gap();
            if (p_ >= t_.size()) {
                complete_ = false;
                return;
            }
            const char c = t_[p_];
            if (c == ';') {
                ++p_;
                return;
            }
            if (c == '\'' || c == '"' || c == '`')
                quoted(c, nullptr);
            else
                ++p_;
        }
    }

    bool at(char c) const { return p_ < t_.size() && t_[p_] == c; }

    // Whether the dump carries its writer's mark of a finished dump, when its writer has one.
    bool finished() const {
        // The writer names itself in its first comment lines (mariadb-dump may put its sandbox
        // comment before them).
        const std::string_view head = t_.substr(0, 1024);
        const auto names = [&](std::string_view line) {
            const std::size_t at = head.find(line);
            return at != std::string_view::npos && (at == 0 || head[at - 1] == '\n');
        };
        if (names("-- MySQL dump") || names("-- MariaDB dump")) {
            std::string_view rest = t_;
            while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
            const std::size_t line = rest.rfind('\n');
            return rest.substr(line == std::string_view::npos ? 0 : line + 1).starts_with("-- Dump completed");
        }
        if (names("-- phpMyAdmin SQL Dump")) return !open_transaction_;
        return true;
    }

    std::string_view t_;
    std::size_t p_ = 0;
    bool complete_ = true;
    bool open_transaction_ = false;
    std::unordered_map<std::string, std::vector<std::string>> table_columns_;
    std::vector<database::WpPostInput> rows_;
};

}  // namespace

bool match_keyword_ci(std::string_view text, std::size_t position, std::string_view keyword) {
    if (position > text.size() || text.size() - position < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (lower(text[position + i]) != lower(keyword[i])) return false;
    return true;
}

SqlDump parse_wp_sql_dump(std::string_view text) { return Scanner(text).run(); }

}  // namespace tessaloom::wp
