#pragma once
// Parser object sets for the document layer (internal to src/html).
//
// A fresh engine tree costs about four times the parse itself (its memory pools are built and
// faulted in page by page), so sets are kept and reused. Each set is self-contained (its own
// engine object and tree), so a document may be destroyed on another thread than the one that
// parsed it, and two threads never share a set. A cleaned tree keeps the memory of the largest
// page it held (about 30 bytes per input byte), so the idle sets are held to a budget.
#include <cstddef>

#include <myhtml/myhtml.h>

namespace tessaloom::html::detail {

struct ParserSet {
    myhtml_t* engine = nullptr;
    myhtml_tree_t* tree = nullptr;
    std::size_t weight = 0;  // largest input parsed so far, in bytes
};

/// An idle set suited to `input_size` bytes, or a new one; nullptr when memory runs out.
ParserSet* acquire_parser(std::size_t input_size);

/// Cleans the set's tree and keeps it for reuse while the idle budget allows, else destroys it.
void release_parser(ParserSet* set);

}  // namespace tessaloom::html::detail
