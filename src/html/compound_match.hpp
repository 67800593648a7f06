#pragma once
// Matching of simple compound selectors (type, attribute, class and id tests) against one element,
// without the engine's selector machinery (internal to src/html). It lets the document layer run
// many such selectors in one walk of the tree, comparing tag numbers instead of tag names and
// reading each element's attributes once for all of them.
#include <string_view>
#include <vector>

#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tree.h>

#include "html/selector_syntax.hpp"

namespace tessaloom::html::detail {

/// A compound whose type name has been looked up in one document's tag table.
struct ResolvedCompound {
    const CompoundSelector* compound = nullptr;
    bool any_type = true;
    myhtml_tag_id_t type = 0;  // 0 (no element has it) when the name is unknown to the document
};

std::vector<ResolvedCompound> resolve(const std::vector<CompoundSelector>& compounds, myhtml_tree_t* tree);

/// One element as the matcher sees it: its tag number and, read on first need, its attributes.
class ElementView {
public:
    explicit ElementView(myhtml_tree_node_t* element) : element_(element) {}
    myhtml_tag_id_t tag() const { return element_->tag_id; }
    /// The value of the attribute named `lower_name` (names compare ignoring ASCII case), or
    /// nullptr when the element has none.
    const std::string_view* find(std::string_view lower_name);
    /// Whether the element has any attribute: a compound with a test cannot match one without.
    bool has_attributes() const { return element_->token != nullptr && element_->token->attr_first != nullptr; }

private:
    // Plain storage, left uninitialised: a view is made for every element of every walk.
    struct Attribute {
        const char* key;
        std::size_t key_length;
        std::string_view value;
    };
    void load();
    myhtml_tree_node_t* element_;
    bool loaded_ = false;
    std::size_t count_ = 0;
    Attribute inline_[12];
    std::vector<Attribute> more_;
};

/// Whether the element satisfies the compound. `quirks` is the document's mode.
bool matches(ElementView& element, const ResolvedCompound& c, bool quirks);

/// What matches() answers without reading attributes, when that is enough: false when the
/// element's tag is not the compound's, or when the compound tests attributes and the element has
/// none. Cheap enough to run for every compound on every element of a walk.
inline bool cannot_match(const ElementView& element, const ResolvedCompound& c) {
    if (!c.any_type && element.tag() != c.type) return true;
    return !c.compound->tests.empty() && !element.has_attributes();
}

}  // namespace tessaloom::html::detail
