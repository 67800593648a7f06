#pragma once
// Selector text as the engine needs it to give the standard answers for HTML documents.
//
// The engine compares every attribute value, class and id ignoring letter case, turns the `i`
// flag into "compare exactly", breaks on escapes and treats empty substring values as matching
// everything. Before compiling, we therefore rewrite the selector: class and id selectors become
// attribute selectors, every attribute value is written as a plain quoted string, and each value
// test carries the engine's marker for exact comparison unless HTML compares that attribute
// without case (`rel`, `type`, `lang` …) or the author asked for it with `i`.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::html {

/// `css` rewritten for the engine. `quirks` gives the variant for documents in quirks mode, where
/// class and id selectors ignore ASCII case. Fails with a short reason on text that is not a
/// selector we can express (unbalanced brackets, a dangling combinator, a value holding both
/// quote characters or a backslash, escapes in type selectors …).
Result<std::string> engine_selector_text(std::string_view css, bool quirks);

/// Whether HTML compares values of this attribute (given in lower case) ignoring ASCII case in
/// selectors.
bool attribute_value_ignores_case(std::string_view lower_name);

}  // namespace tessaloom::html
