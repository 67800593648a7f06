/*
 * Decides whether one HTML element satisfies a simple selector, reading the element's attributes
 * at most once however many selectors are tried on it. resolve() first turns type names into one
 * document's tag numbers; matches() then compares the tag and runs the attribute tests through
 * holds(), which asks ElementView::find() for the value. The first find() loads the attributes
 * from the parser's token and later ones reuse them. Resolved compounds are good only for the tree
 * they were resolved against, because the tag numbers come from its table.
 */
#include "html/compound_match.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace tessaloom::html::detail {
namespace {

using Op = AttributeTest::Op;
using Case = AttributeTest::Case;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal(std::string_view a, std::string_view b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    if (!ignore_case) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool contains(std::string_view hay, std::string_view needle, bool ignore_case) {
    if (!ignore_case) return hay.find(needle) != std::string_view::npos;
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (equal(hay.substr(i, needle.size()), needle, true)) return true;
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One of the white-space separated words of `value` equals `word`.
bool includes(std::string_view value, std::string_view word, bool ignore_case) {
    // A word holding white space cannot equal a single piece of a split value, so it fails at
    // once. An empty word fails too, since the loop compares only pieces with j > i.
    for (char c : word)
        if (is_space(c)) return false;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && is_space(value[i])) ++i;
        std::size_t j = i;
        while (j < value.size() && !is_space(value[j])) ++j;
        if (j > i && equal(value.substr(i, j - i), word, ignore_case)) return true;
        i = j;
    }
    return false;
}

bool holds(ElementView& element, const AttributeTest& t, bool quirks) {
    if (t.op == Op::never) return false;
    const std::string_view* found = element.find(t.name);
    if (found == nullptr) return false;
    const std::string_view v = *found;
    const bool ci = t.case_rule == Case::ignore || (t.case_rule == Case::ignore_quirks && quirks);
    const std::string_view w = t.value;
    switch (t.op) {
    case Op::exists: return true;
    case Op::equals: return equal(v, w, ci);
    case Op::includes: return includes(v, w, ci);
    // With w = "en", the value "en" matches by equality and "en-US" because v[2] is '-' and the
    // first two bytes agree; "english" fails at v[2]. The size check comes first so that
    // v[w.size()] stays in range.
    case Op::dash: return equal(v, w, ci) || (v.size() > w.size() && v[w.size()] == '-' && equal(v.substr(0, w.size()), w, ci));
    case Op::prefix: return v.size() >= w.size() && equal(v.substr(0, w.size()), w, ci);
    case Op::suffix: return v.size() >= w.size() && equal(v.substr(v.size() - w.size()), w, ci);
    case Op::substring: return contains(v, w, ci);
    case Op::never: break;
    }
    return false;
}

}  // namespace

std::vector<ResolvedCompound> resolve(const std::vector<CompoundSelector>& compounds, myhtml_tree_t* tree) {
    std::vector<ResolvedCompound> out;
    out.reserve(compounds.size());
    for (const CompoundSelector& c : compounds) {
        ResolvedCompound r;
        // Only the address is kept, so `compounds` must outlive the result and must not be
        // reallocated meanwhile.
        r.compound = &c;
        r.any_type = c.type.empty();
        if (!r.any_type) r.type = myhtml_tag_id_by_name(tree, c.type.data(), c.type.size());
        out.push_back(r);
    }
    return out;
}

void ElementView::load() {
    // Set before the token check, so an element without a token is not looked at again.
    loaded_ = true;
    if (element_->token == nullptr) return;
    for (myhtml_token_attr_t* a = element_->token->attr_first; a != nullptr; a = a->next) {
        Attribute at{a->key.data != nullptr ? a->key.data : "", a->key.data != nullptr ? a->key.length : 0,
                     std::string_view(a->value.data != nullptr ? a->value.data : "",
                                      a->value.data != nullptr ? a->value.length : 0)};
        if (count_ < std::size(inline_)) inline_[count_] = at;
        else more_.push_back(at);
        ++count_;
    }
}

const std::string_view* ElementView::find(std::string_view lower_name) {
    if (!loaded_) load();
    // count_ includes the attributes that spilled into more_: with 15 attributes this scan stops
    // at 12 and the other 3 are searched below. Slots past count_ are uninitialised and must not
    // be read.
    const std::size_t n = std::min(count_, std::size(inline_));
    for (std::size_t i = 0; i < n; ++i)
        if (equal(std::string_view(inline_[i].key, inline_[i].key_length), lower_name, true)) return &inline_[i].value;
    for (const Attribute& a : more_)
        if (equal(std::string_view(a.key, a.key_length), lower_name, true)) return &a.value;
    return nullptr;
}

bool matches(ElementView& element, const ResolvedCompound& c, bool quirks) {
    if (!c.any_type && element.tag() != c.type) return false;
    for (const AttributeTest& t : c.compound->tests)
        if (!holds(element, t, quirks)) return false;
    return true;
}

}  // namespace tessaloom::html::detail
