#include "html/tree_depth.hpp"

namespace tessaloom::html::detail {
namespace {

// Elements that must stay open where they are: the document's frame, the table and select
// structure the insertion modes rely on, template contents, the elements that put markers in the
// list of active formatting elements, and `p` (its end tag, once unmatched, would add an empty
// paragraph; a `p` cannot hold another one open, so it adds at most one level).
bool must_stay_open(myhtml_tag_id_t id) {
    switch (id) {
    case MyHTML_TAG_P:
    case MyHTML_TAG_HTML: case MyHTML_TAG_HEAD: case MyHTML_TAG_BODY: case MyHTML_TAG_TEMPLATE:
    case MyHTML_TAG_TABLE: case MyHTML_TAG_TBODY: case MyHTML_TAG_THEAD: case MyHTML_TAG_TFOOT:
    case MyHTML_TAG_TR: case MyHTML_TAG_TD: case MyHTML_TAG_TH: case MyHTML_TAG_CAPTION:
    case MyHTML_TAG_COLGROUP: case MyHTML_TAG_SELECT: case MyHTML_TAG_FRAMESET:
    case MyHTML_TAG_APPLET: case MyHTML_TAG_OBJECT: case MyHTML_TAG_MARQUEE:
        return true;
    default:
        return false;
    }
}

bool is_formatting(myhtml_tag_id_t id) {
    switch (id) {
    case MyHTML_TAG_A: case MyHTML_TAG_B: case MyHTML_TAG_BIG: case MyHTML_TAG_CODE:
    case MyHTML_TAG_EM: case MyHTML_TAG_FONT: case MyHTML_TAG_I: case MyHTML_TAG_NOBR:
    case MyHTML_TAG_S: case MyHTML_TAG_SMALL: case MyHTML_TAG_STRIKE: case MyHTML_TAG_STRONG:
    case MyHTML_TAG_TT: case MyHTML_TAG_U:
        return true;
    default:
        return false;
    }
}

// Void elements never become open, so they never need room on the stack.
bool is_void(myhtml_tag_id_t id) {
    switch (id) {
    case MyHTML_TAG_AREA: case MyHTML_TAG_BASE: case MyHTML_TAG_BR: case MyHTML_TAG_COL:
    case MyHTML_TAG_EMBED: case MyHTML_TAG_HR: case MyHTML_TAG_IMG: case MyHTML_TAG_INPUT:
    case MyHTML_TAG_KEYGEN: case MyHTML_TAG_LINK: case MyHTML_TAG_META: case MyHTML_TAG_PARAM:
    case MyHTML_TAG_SOURCE: case MyHTML_TAG_TRACK: case MyHTML_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Runs for each token after the tokenizer and before the tree builder sees it. At the cap, the
// deepest open element is closed early, so the new element goes in beside it rather than in it.
void* before_tree_building(myhtml_tree_t* tree, myhtml_token_node_t* token, void* ctx) {
    myhtml_tree_list_t* open = tree->open_elements;
    if (open == nullptr || open->length < kMaxOpenElements) return ctx;
    if ((token->type & (MyHTML_TOKEN_TYPE_CLOSE | MyHTML_TOKEN_TYPE_CLOSE_SELF)) != 0) return ctx;
    const myhtml_tag_id_t id = token->tag_id;
    if (id == MyHTML_TAG__TEXT || id == MyHTML_TAG__COMMENT || id == MyHTML_TAG__DOCTYPE ||
        id == MyHTML_TAG__END_OF_FILE || id == MyHTML_TAG__UNDEF || is_void(id))
        return ctx;
    myhtml_tree_node_t* deepest = open->list[open->length - 1];
    myhtml_tree_node_t* below = open->list[open->length - 2];
    // Stay within one namespace, so foreign content (svg, math) keeps its own parsing rules.
    if (must_stay_open(deepest->tag_id) || deepest->ns != below->ns) return ctx;
    myhtml_tree_open_elements_pop(tree);
    // A formatting element left in the list would be re-created before every later piece of text
    // (and open again at once): close it as its end tag would.
    if (deepest->ns == MyHTML_NAMESPACE_HTML && is_formatting(deepest->tag_id))
        myhtml_tree_active_formatting_remove(tree, deepest);
    return ctx;
}

}  // namespace

void bound_tree_depth(myhtml_tree_t* tree) {
    myhtml_callback_after_token_done_set(tree, before_tree_building, nullptr);
}

}  // namespace tessaloom::html::detail
