#pragma once
// Reading of CSS selector text for the document layer (internal to src/html).
//
// The engine compares every attribute value, class and id ignoring letter case, turns the `i`
// flag into "compare exactly", breaks on escapes and treats empty substring values as matching
// everything. Before compiling, we therefore rewrite the selector: class and id selectors become
// attribute selectors, every attribute value is written as a plain quoted string, and each value
// test carries the engine's marker for exact comparison unless HTML compares that attribute
// without case (`rel`, `type`, `lang` …) or the author asked for it with `i`.
//
// Selectors made only of type, attribute, class and id tests (lists of such compounds, the usual
// case in this program) are also returned in a structured form that the document layer matches
// itself, many selectors in one walk of the tree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tessaloom::html {

struct AttributeTest {
    enum class Op : std::uint8_t {
        exists,     // [a]
        equals,     // [a=v]
        includes,   // [a~=v]  one of the white-space separated words
        dash,       // [a|=v]  v, or v followed by "-"
        prefix,     // [a^=v]
        suffix,     // [a$=v]
        substring,  // [a*=v]
        never,      // a test that cannot match ("~=", "^=", "$=", "*=" with an empty value)
    };
    enum class Case : std::uint8_t {
        exact,
        ignore,        // ASCII case-insensitive
        ignore_quirks  // ASCII case-insensitive in quirks mode only (class and id selectors)
    };
    std::string name;  // lower case
    Op op = Op::exists;
    std::string value;
    Case case_rule = Case::exact;
};

/// One compound selector: an optional type and attribute tests, all of which must hold.
struct CompoundSelector {
    std::string type;  // lower case; "" for any element
    std::vector<AttributeTest> tests;
};

struct ParsedSelector {
    std::string standards_text;  // engine text for no-quirks and limited-quirks documents
    std::string quirks_text;     // engine text for quirks-mode documents
    /// The members of a list of simple compounds, when the selector is one.
    std::optional<std::vector<CompoundSelector>> compounds;
};

/// Reads `css`. Fails with a short reason on text that is not a selector we can express
/// (unbalanced brackets, a dangling combinator, a value holding both quote characters or a
/// backslash, escapes in type selectors …).
Result<ParsedSelector> parse_selector(std::string_view css);

/// Whether HTML compares values of this attribute (given in lower case) ignoring ASCII case in
/// selectors.
bool attribute_value_ignores_case(std::string_view lower_name);

}  // namespace tessaloom::html
