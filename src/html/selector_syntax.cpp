#include "html/selector_syntax.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace tessaloom::html {
namespace {

// The attributes whose values selectors match ignoring ASCII case in HTML documents.
constexpr std::array<std::string_view, 46> kCaseInsensitiveAttributes = {
    "accept",    "accept-charset", "align",    "alink",      "axis",      "bgcolor",  "charset",
    "checked",   "clear",          "codetype", "color",      "compact",   "declare",  "defer",
    "dir",       "direction",      "disabled", "enctype",    "face",      "frame",    "hreflang",
    "http-equiv", "lang",          "language", "link",       "media",     "method",   "multiple",
    "nohref",    "noresize",       "noshade",  "nowrap",     "readonly",  "rel",      "rev",
    "rules",     "scope",          "scrolling", "selected",  "shape",     "target",   "text",
    "type",      "valign",         "valuetype", "vlink"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void append_utf8(std::string& out, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

class Rewriter {
public:
    Rewriter(std::string_view css, bool quirks) : s_(css), quirks_(quirks) {}

    Result<std::string> run() {
        int parens = 0;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"' || c == '\'') {
                const std::size_t start = i_;
                if (!read_string()) return fail("unterminated string");
                out_.append(s_.substr(start, i_ - start));
            } else if (c == '[') {
                if (auto r = attribute(); !r) return fail(r.error());
            } else if (c == '.' || c == '#') {
                ++i_;
                std::string value;
                if (!read_name(value)) return fail("missing name after '" + std::string(1, c) + "'");
                if (auto r = emit_value_test(c == '.' ? "class" : "id", c == '.' ? "~=" : "=", value,
                                             quirks_);
                    !r)
                    return fail(r.error());
            } else if (c == '\\') {
                return fail("escapes are only supported in class, id and attribute selectors");
            } else {
                if (c == '(') ++parens;
                if (c == ')' && --parens < 0) return fail("unbalanced ')'");
                out_ += c;
                ++i_;
            }
        }
        if (parens != 0) return fail("unbalanced '('");
        if (auto r = check_structure(); !r) return fail(r.error());
        return std::move(out_);
    }

private:
    // A quoted string starting at i_; leaves i_ after the closing quote. Escapes stay as written.
    bool read_string() {
        const char quote = s_[i_++];
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '\\') {
                if (i_ < s_.size()) ++i_;
            } else if (c == quote) {
                return true;
            } else if (c == '\n') {
                return false;
            }
        }
        return false;
    }

    // One escape after a backslash at i_ - 1; appends the character it stands for.
    bool read_escape(std::string& out) {
        if (i_ >= s_.size() || s_[i_] == '\n') return false;
        if (is_hex(s_[i_])) {
            char32_t c = 0;
            int n = 0;
            while (i_ < s_.size() && n < 6 && is_hex(s_[i_])) {
                const char h = s_[i_++];
                c = c * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++n;
            }
            if (i_ < s_.size() && is_space(s_[i_])) ++i_;
            append_utf8(out, c);
        } else {
            out += s_[i_++];
        }
        return true;
    }

    // An identifier (with escapes decoded) at i_; false when there is none.
    bool read_name(std::string& out) {
        const std::size_t start = i_;
        while (i_ < s_.size()) {
            if (s_[i_] == '\\') {
                ++i_;
                if (!read_escape(out)) return false;
            } else if (is_name_char(s_[i_])) {
                out += s_[i_++];
            } else {
                break;
            }
        }
        return i_ > start && !out.empty();
    }

    // A quoted string value at i_ with its escapes decoded.
    bool read_string_value(std::string& out) {
        const char quote = s_[i_++];
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == quote) return true;
            if (c == '\n') return false;
            if (c == '\\') {
                if (i_ < s_.size() && s_[i_] == '\n') {
                    ++i_;  // an escaped line break continues the string
                    continue;
                }
                if (!read_escape(out)) return false;
            } else {
                out += c;
            }
        }
        return false;
    }

    void skip_space() {
        while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    }

    Result<void> attribute() {
        ++i_;  // '['
        skip_space();
        std::string name;
        if (!read_name(name)) return fail("missing attribute name");
        if (!std::all_of(name.begin(), name.end(), is_name_char)) return fail("unsupported attribute name");
        skip_space();
        if (i_ >= s_.size()) return fail("unterminated attribute selector");
        if (s_[i_] == ']') {
            ++i_;
            out_ += '[' + name + ']';
            return ok();
        }
        std::string_view op;
        if (s_[i_] == '=') {
            op = "=";
            ++i_;
        } else if (std::string_view("~|^$*").find(s_[i_]) != std::string_view::npos && i_ + 1 < s_.size() &&
                   s_[i_ + 1] == '=') {
            op = s_.substr(i_, 2);
            i_ += 2;
        } else {
            return fail("unknown attribute operator");
        }
        skip_space();
        if (i_ >= s_.size()) return fail("missing attribute value");
        std::string value;
        if (s_[i_] == '"' || s_[i_] == '\'') {
            if (!read_string_value(value)) return fail("unterminated attribute value");
        } else if (!read_name(value)) {
            return fail("missing attribute value");
        }
        skip_space();
        char flag = 0;
        if (i_ < s_.size() && s_[i_] != ']') {
            const char f = static_cast<char>(s_[i_] | 0x20);
            if (f != 'i' && f != 's') return fail("unknown attribute flag");
            if (i_ + 1 < s_.size() && is_name_char(s_[i_ + 1])) return fail("unknown attribute flag");
            flag = f;
            ++i_;
            skip_space();
        }
        if (i_ >= s_.size() || s_[i_] != ']') return fail("unterminated attribute selector");
        ++i_;
        const std::string lower = ascii_lower(name);
        const bool ignore_case = flag == 'i' || (flag != 's' && attribute_value_ignores_case(lower));
        return emit_value_test(lower, op, value, ignore_case);
    }

    Result<void> emit_value_test(std::string_view name, std::string_view op, const std::string& value,
                                 bool ignore_case) {
        if (value.empty() && op != "=" && op != "|=") {
            // "~=", "^=", "$=" and "*=" with an empty value never match.
            out_ += ":not(*)";
            return ok();
        }
        if (value.find('\\') != std::string::npos) return fail("backslash in a value");
        char quote = '"';
        if (value.find('"') != std::string::npos) {
            if (value.find('\'') != std::string::npos) return fail("value holds both quote characters");
            quote = '\'';
        }
        out_ += '[';
        out_.append(name);
        out_.append(op);
        out_ += quote;
        out_ += value;
        out_ += quote;
        // The engine reads " i" as "compare exactly"; an empty value only matches that way.
        if (!ignore_case || value.empty()) out_ += " i";
        out_ += ']';
        return ok();
    }

    // Catches what the engine silently accepts: empty lists, empty members, dangling combinators.
    Result<void> check_structure() const {
        std::string_view rest = trim_ascii(out_);
        if (rest.empty()) return fail("empty selector");
        int depth = 0;
        bool member_has_content = false;
        char last = 0;  // last significant character of the current member at depth 0
        bool in_string = false;
        char quote = 0;
        for (std::size_t k = 0; k < rest.size(); ++k) {
            const char c = rest[k];
            if (in_string) {
                if (c == '\\') ++k;
                else if (c == quote) in_string = false;
                continue;
            }
            if (c == '"' || c == '\'') {
                in_string = true;
                quote = c;
                member_has_content = true;
                last = 'x';
                continue;
            }
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            if (depth > 0 || c == ')' || c == ']') {
                member_has_content = true;
                last = 'x';
                continue;
            }
            if (c == ',') {
                if (!member_has_content || last == '>' || last == '+' || last == '~')
                    return fail("empty selector in list");
                member_has_content = false;
                last = 0;
                continue;
            }
            if (is_space(c)) continue;
            if (c == '>' || c == '+' || c == '~') {
                if (!member_has_content || last == '>' || last == '+' || last == '~')
                    return fail("misplaced combinator");
            } else {
                member_has_content = true;
            }
            last = c;
        }
        if (!member_has_content || last == '>' || last == '+' || last == '~') return fail("incomplete selector");
        return ok();
    }

    std::string_view s_;
    bool quirks_;
    std::size_t i_ = 0;
    std::string out_;
};

}  // namespace

bool attribute_value_ignores_case(std::string_view lower_name) {
    return std::find(kCaseInsensitiveAttributes.begin(), kCaseInsensitiveAttributes.end(), lower_name) !=
           kCaseInsensitiveAttributes.end();
}

Result<std::string> engine_selector_text(std::string_view css, bool quirks) {
    return Rewriter(css, quirks).run();
}

}  // namespace tessaloom::html
