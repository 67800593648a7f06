/*
 * Turns the text of a CSS selector into two texts for the HTML engine, one for standards and one
 * for quirks mode, and, when it is simple enough, into a list of compounds made of type and
 * attribute tests. A reader walks the input once from left to right: names and attribute values
 * are decoded and written anew, everything else is copied after a check of its characters. A last
 * pass over the rewritten text refuses bad structure such as empty list members. The first failure
 * ends the work with an error, and no state outlives a call.
 */
#include "html/selector_syntax.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tessaloom::html {
namespace {

using Op = AttributeTest::Op;
using Case = AttributeTest::Case;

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

// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 character stays whole
// although the reader moves byte by byte.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Longest selector text and deepest nesting of parentheses accepted: far beyond what anyone
// writes, and the engine parses nested pseudo-classes recursively.
constexpr std::size_t kMaxSelectorLength = 4096;
constexpr int kMaxNesting = 16;

bool is_control(char c) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // for a control character.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && !is_space(c)) || u == 0x7F;
}

// Characters outside names, strings and attribute brackets that a selector we accept may hold:
// pseudo-class names and arguments (":nth-child(2n+1)", ":not(.x)"), combinators and "*".
bool is_engine_syntax(char c) {
    // The comma is left out on purpose of the caller: one inside parentheses ends up here and is
    // refused, as is "|", so "svg|a" fails. The characters ".", "#" and "[" have branches of their
    // own in run().
    return is_name_char(c) || c == ':' || c == '(' || c == ')' || c == '>' || c == '+' || c == '~' || c == '*';
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A CSS escape never yields NUL, a surrogate or a code point past U+10FFFF: those read as U+FFFD.
void append_escaped_code_point(std::string& out, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    append_utf8(out, c);
}

// Holds the state of one parse. The reading methods start at i_ and leave it behind what they
// consumed; after a failure its position means nothing, so callers return at once.
class Reader {
public:
    explicit Reader(std::string_view css) : s_(css) {}

    // Picks a branch by the character at i_, and each branch either moves i_ forward or fails, so
    // the loop ends. The results are moved out at the end, hence one call per Reader.
    Result<ParsedSelector> run() {
        // The engine's selector parser loops or reads past the text on some malformed input
        // (stray brackets, bytes that are not UTF-8, NUL), so only text made of the tokens this
        // reader knows reaches it.
        if (s_.size() > kMaxSelectorLength) return fail("too long");
        // Checked for the whole text first, since the later steps take bytes from 0x80 up without
        // looking at them again.
        if (!is_valid_utf8(s_)) return fail("not valid UTF-8");
        if (std::any_of(s_.begin(), s_.end(), [](char c) { return is_control(c); }))
            return fail("control character");
        int parens = 0;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"' || c == '\'') {
                const std::size_t start = i_;
                if (!read_string()) return fail("unterminated string");
                // Copied with its escapes, because the engine decodes this string itself; strings
                // inside attribute brackets go through read_string_value() instead.
                verbatim(s_.substr(start, i_ - start));
                simple_ = false;
            } else if (c == '[') {
                begin_token();
                if (auto r = attribute(); !r) return fail(r.error());
            } else if (c == '.' || c == '#') {
                // Must come before the test is added: it sees whether white space preceded this
                // token, which tells ".a .b" (descendant) from ".a.b" (one compound).
                begin_token();
                ++i_;
                std::string value;
                if (!read_name(value)) return fail("missing name after '" + std::string(1, c) + "'");
                // Classes and ids become attribute tests, in the engine's text too: "div.a#b" is
                // written as div[class~="a" i][id="b" i] for standards mode. The engine thus gets
                // the decoded name in quotes and no escapes.
                if (auto r = add_test({c == '.' ? "class" : "id", c == '.' ? Op::includes : Op::equals,
                                       std::move(value), Case::ignore_quirks});
                    !r)
                    return fail(r.error());
            } else if (c == '\\') {
                // An escaped type name such as "my\:tag" ends here as well, since the type branch
                // stops at the backslash.
                return fail("escapes are only supported in class, id and attribute selectors");
            } else if (c == ',' && parens == 0) {
                end_member();
                verbatim(",");
                ++i_;
            } else if (is_space(c)) {
                // Leading white space means nothing, and in "a , b" the comma clears the flag
                // before another token can see it, so that list stays simple.
                if (has_content_) after_space_ = true;
                verbatim(std::string_view(&s_[i_], 1));
                ++i_;
            } else if ((is_name_char(c) || c == '*') && !has_content_) {
                // A type selector (or "*") opening a compound.
                begin_token();
                const std::size_t start = i_;
                if (c == '*') ++i_;
                else
                    while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
                const std::string_view name = s_.substr(start, i_ - start);
                // "*" leaves the type unset, while "DIV" is stored as "div"; the engine's text
                // keeps the spelling of the input.
                if (name != "*") current_.type = ascii_lower(name);
                verbatim(name);
            } else {
                // Pseudo-classes and combinators: only the engine handles these.
                if (!is_engine_syntax(c)) return fail("unexpected '" + std::string(1, c) + "'");
                // The sixteenth open parenthesis passes, the seventeenth fails.
                if (c == '(' && ++parens > kMaxNesting) return fail("nested too deeply");
                // Failing as soon as the count drops below zero refuses ")(", whose total would
                // balance.
                if (c == ')' && --parens < 0) return fail("unbalanced ')'");
                // Holds for the whole list: in "a, b:first-child" the plain member "a" goes to the
                // engine too. The second compound of "a b" also arrives here, letter by letter,
                // because has_content_ is already set.
                simple_ = false;
                has_content_ = true;
                verbatim(std::string_view(&s_[i_], 1));
                ++i_;
            }
        }
        if (parens != 0) return fail("unbalanced '('");
        // The last member has no comma behind it to close it.
        end_member();
        if (auto r = check_structure(out_.standards_text); !r) return fail(r.error());
        // For any other selector the compounds stay empty and the members gathered so far are
        // dropped, as they would describe it only in part.
        if (simple_) out_.compounds = std::move(members_);
        return std::move(out_);
    }

private:
    // Keeps the two texts in step; they differ just in the case suffix that add_test() writes.
    void verbatim(std::string_view text) {
        out_.standards_text.append(text);
        out_.quirks_text.append(text);
    }

    // Content after white space inside one member is a descendant combinator.
    void begin_token() {
        if (after_space_) simple_ = false;
        has_content_ = true;
    }

    void end_member() {
        // An empty member is passed over without an error, so "a,,b" gives two members here;
        // check_structure() is what refuses it.
        if (has_content_) members_.push_back(std::move(current_));
        current_ = CompoundSelector{};
        has_content_ = false;
        after_space_ = false;
    }

    // A quoted string starting at i_; leaves i_ after the closing quote. Escapes stay as written.
    bool read_string() {
        const char quote = s_[i_++];
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not close the string.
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
            // At most six digits are taken, so the value stays within 0xFFFFFF and cannot
            // overflow.
            while (i_ < s_.size() && n < 6 && is_hex(s_[i_])) {
                const char h = s_[i_++];
                // Digits sort before letters, and setting bit 0x20 lowers a letter: "F" becomes
                // "f" and gives 15.
                c = c * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++n;
            }
            // One white space character ends the escape and belongs to it: "\31 23" reads as
            // "123", whereas "\3123" is a single code point.
            if (i_ < s_.size() && is_space(s_[i_])) ++i_;
            append_escaped_code_point(out, c);
        } else {
            // Takes one byte. The remaining bytes of a multi-byte character are picked up by the
            // caller's loop as ordinary characters.
            out += s_[i_++];
        }
        return true;
    }

    // An identifier (with escapes decoded) at i_; false when there is none.
    bool read_name(std::string& out) {
        // The first character has no rule of its own, so a leading digit is accepted and
        // [width=100] needs no quotes. The caller passes an empty string.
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
        // A decoded escape can bring in a quote or a bracket, and the name is written to the
        // engine's text without quotes.
        if (!std::all_of(name.begin(), name.end(), is_name_char)) return fail("unsupported attribute name");
        name = ascii_lower(name);
        skip_space();
        if (i_ >= s_.size()) return fail("unterminated attribute selector");
        if (s_[i_] == ']') {
            ++i_;
            return add_test({std::move(name), Op::exists, {}, Case::exact});
        }
        Op op;
        if (s_[i_] == '=') {
            op = Op::equals;
            ++i_;
        } else if (i_ + 1 < s_.size() && s_[i_ + 1] == '=') {
            switch (s_[i_]) {
            case '~': op = Op::includes; break;
            case '|': op = Op::dash; break;
            case '^': op = Op::prefix; break;
            case '$': op = Op::suffix; break;
            case '*': op = Op::substring; break;
            default: return fail("unknown attribute operator");
            }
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
            // Setting bit 0x20 accepts "I" and "S" as well. The look at the next character refuses
            // longer words, as in [a=b is].
            const char f = static_cast<char>(s_[i_] | 0x20);
            if ((f != 'i' && f != 's') || (i_ + 1 < s_.size() && is_name_char(s_[i_ + 1])))
                return fail("unknown attribute flag");
            flag = f;
            ++i_;
            skip_space();
        }
        if (i_ >= s_.size() || s_[i_] != ']') return fail("unterminated attribute selector");
        ++i_;
        // Worked out before the next statement moves the name away. A written flag wins over the
        // attribute list: [type=a] ignores case, [type=a s] does not, [href=a i] does.
        const bool ignore = flag == 'i' || (flag != 's' && attribute_value_ignores_case(name));
        return add_test({std::move(name), op, std::move(value), ignore ? Case::ignore : Case::exact});
    }

    // Writes the test to both engine texts and stores it in the current compound, so the two forms
    // of the selector stay equivalent.
    Result<void> add_test(AttributeTest test) {
        if (test.op == Op::exists) {
            verbatim("[" + test.name + "]");
        } else if (test.value.empty() && test.op != Op::equals && test.op != Op::dash) {
            // "~=", "^=", "$=" and "*=" with an empty value never match.
            test.op = Op::never;
            verbatim(":not(*)");
        } else {
            // The value goes between quotes without any escaping, so a backslash cannot be
            // expressed, and the quote chosen must be one the value does not hold: a"b is put in
            // single quotes.
            if (test.value.find('\\') != std::string::npos) return fail("backslash in a value");
            char quote = '"';
            if (test.value.find('"') != std::string::npos) {
                if (test.value.find('\'') != std::string::npos) return fail("value holds both quote characters");
                quote = '\'';
            }
            // Indexed by the numeric value of Op, so the order must follow that enumeration. Tests
            // for mere presence and those that never match do not get this far.
            static constexpr std::string_view kOps[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
            const std::string body =
                "[" + test.name + std::string(kOps[static_cast<int>(test.op)]) + quote + test.value + quote;
            // The engine reads " i" as "compare exactly"; an empty value only matches that way.
            const bool empty = test.value.empty();
            // ".Nav" gives [class~="Nav" i] for standards mode and [class~="Nav"] for quirks mode.
            // A test that ignores case lacks the suffix in both, an exact one has it in both.
            out_.standards_text += body + (test.case_rule != Case::ignore || empty ? " i]" : "]");
            out_.quirks_text += body + (test.case_rule == Case::exact || empty ? " i]" : "]");
        }
        current_.tests.push_back(std::move(test));
        return ok();
    }

    // Catches what the engine silently accepts: empty lists, empty members, dangling combinators.
    static Result<void> check_structure(std::string_view text) {
        // Looking at the standards text is enough, since the quirks text differs only inside
        // brackets. Brackets are already balanced at this point and strings closed.
        const std::string_view rest = trim_ascii(text);
        if (rest.empty()) return fail("empty selector");
        int depth = 0;
        bool member_has_content = false;
        char last = 0;  // last significant character of the current member at depth 0
        bool in_string = false;
        char quote = 0;
        auto combinator = [](char c) { return c == '>' || c == '+' || c == '~'; };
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
                // Stands for any character that is not a combinator.
                last = 'x';
                continue;
            }
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            // A bracketed or parenthesised part counts as one block of content, and the commas and
            // signs inside it are not taken for list separators or combinators.
            if (depth > 0 || c == ')' || c == ']') {
                member_has_content = true;
                last = 'x';
                continue;
            }
            if (c == ',') {
                if (!member_has_content || combinator(last)) return fail("empty selector in list");
                member_has_content = false;
                last = 0;
                continue;
            }
            // White space leaves `last` alone, so "a > > b" is still seen as two combinators in a
            // row.
            if (is_space(c)) continue;
            if (combinator(c)) {
                if (!member_has_content || combinator(last)) return fail("misplaced combinator");
            } else {
                member_has_content = true;
            }
            last = c;
        }
        // Refuses "a >" by its last character and "a," by its empty final member.
        if (!member_has_content || combinator(last)) return fail("incomplete selector");
        return ok();
    }

    // A view of the caller's text, which must stay alive until run() returns.
    std::string_view s_;
    std::size_t i_ = 0;
    ParsedSelector out_;
    // Once false it stays false: one construct beyond plain compounds decides for the entire
    // selector.
    bool simple_ = true;
    bool has_content_ = false;  // the current member has a token
    bool after_space_ = false;  // white space followed the current member's last token
    CompoundSelector current_;
    std::vector<CompoundSelector> members_;
};

}  // namespace

// The name must already be in lower case, as the comparison is exact; attribute() lowers it first.
bool attribute_value_ignores_case(std::string_view lower_name) {
    return std::find(kCaseInsensitiveAttributes.begin(), kCaseInsensitiveAttributes.end(), lower_name) !=
           kCaseInsensitiveAttributes.end();
}

Result<ParsedSelector> parse_selector(std::string_view css) { return Reader(css).run(); }

}  // namespace tessaloom::html
