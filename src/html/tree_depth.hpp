#pragma once
// Bounded tree depth for the document layer (internal to src/html).
//
// The engine's tree builder looks through the whole stack of open elements for most start tags
// (is a `p` open in button scope?), so a page of n nested `div` costs n² steps: 200,000 of them
// took over a minute. Browsers cap the depth of the tree they build at about 512; beyond that, a
// new element becomes the sibling of the deepest one instead of its child. Parsing then stays
// linear in the input, and the text, links and everything else of a deep page are all still in
// the tree, only flatter below the cap.
#include <cstddef>

#include <myhtml/myhtml.h>

namespace tessaloom::html::detail {

/// Deepest stack of open elements the tree builder keeps (html and body count).
inline constexpr std::size_t kMaxOpenElements = 512;

/// Installs the bound on `tree` for its next parse.
void bound_tree_depth(myhtml_tree_t* tree);

}  // namespace tessaloom::html::detail
