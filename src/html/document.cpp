/*
 * Parses HTML into the engine's tree, finds elements in it by CSS selector, reads text and
 * attributes, and writes the tree out or computes the size it would have. A selector made of
 * simple compounds is matched by one walk of the tree, while the others go to the engine's finder,
 * whose answers are then filtered and sorted by numbers stored in the nodes. Selectors are
 * compiled under one process-wide lock and can be used with many documents. Nodes and the string
 * views they return point into the document's tree, so they must not be used after the document is
 * gone.
 */
#include "html/document.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <myhtml/myhtml.h>
#include <myhtml/serialization.h>

#include "html/compound_match.hpp"
#include "html/parser_pool.hpp"
#include "html/selector_syntax.hpp"
#include "html/tree_depth.hpp"

namespace tessaloom::html {
namespace {

myhtml_tree_node_t* raw(void* p) { return static_cast<myhtml_tree_node_t*>(p); }

// Every node carries its position in document order (shifted left by one) in the engine's
// user-data slot; the low bit marks nodes inside a template's contents.
constexpr std::uintptr_t kInTemplate = 1;

// Returns the whole slot, template bit included: the fifth node gives 10, or 11 inside a template.
// Comparing these values still gives document order, because the position fills the higher bits.
// Meaningful only after number_nodes() has run on the tree.
std::uintptr_t order_of(myhtml_tree_node_t* n) {
    return reinterpret_cast<std::uintptr_t>(myhtml_node_get_data(n));
}

// Everything but the engine's own pseudo tags counts as an element, so names the HTML standard
// does not know, such as custom elements, do too.
bool is_element_id(myhtml_tag_id_t id) {
    return id != MyHTML_TAG__UNDEF && id != MyHTML_TAG__TEXT && id != MyHTML_TAG__COMMENT &&
           id != MyHTML_TAG__DOCTYPE && id != MyHTML_TAG__END_OF_FILE;
}

// Numbers the nodes in document order; answers whether any template element exists.
bool number_nodes(myhtml_tree_node_t* document) {
    bool any_template = false;
    // Starting at 1 keeps each stored value above 0, which engine_matches() uses as its "nothing
    // seen yet" value.
    std::uintptr_t next = 1;
    int template_depth = 0;
    myhtml_tree_node_t* n = document;
    while (n != nullptr) {
        // Taken before the depth is raised for this node, so a template element itself stays
        // unmarked and only its descendants carry the bit. Selectors can therefore still find the
        // template.
        const bool in_template = template_depth > 0;
        myhtml_node_set_data(n, reinterpret_cast<void*>((next++ << 1) | (in_template ? kInTemplate : 0)));
        const bool is_template = myhtml_node_tag_id(n) == MyHTML_TAG_TEMPLATE;
        any_template = any_template || is_template;
        if (myhtml_node_child(n) != nullptr) {
            // Raised only when the walk really goes down into the template, so that it pairs with
            // the one decrement made on climbing back out. An empty template changes nothing.
            if (is_template) ++template_depth;
            n = myhtml_node_child(n);
            continue;
        }
        // Climbs until a node with a next sibling is found. Arriving at a template from below
        // means that its contents are finished, so the depth drops there; nested templates drop it
        // one level at a time.
        while (n != nullptr && n != document && myhtml_node_next(n) == nullptr) {
            n = myhtml_node_parent(n);
            if (n != nullptr && myhtml_node_tag_id(n) == MyHTML_TAG_TEMPLATE) --template_depth;
        }
        if (n == nullptr || n == document) break;
        n = myhtml_node_next(n);
    }
    return any_template;
}

// The one CSS compiler of the process. Compiled selector lists live in its memory pools and are
// only read while matching, so any thread may match with them; compiling is serialised.
struct CssCompiler {
    std::mutex mutex;
    mycss_t* css = nullptr;
    mycss_entry_t* entry = nullptr;
};

CssCompiler& css_compiler() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together, so the engine is set up without taking the mutex. Callers take the mutex
    // themselves before they use the entry.
    static CssCompiler* c = [] {
        auto* cc = new CssCompiler;  // never destroyed: selectors in statics outlive everything
        cc->css = mycss_create();
        cc->entry = mycss_entry_create();
        if (cc->css == nullptr || mycss_init(cc->css) != 0 || cc->entry == nullptr ||
            mycss_entry_init(cc->css, cc->entry) != 0) {
            std::fputs("html: the CSS selector engine cannot be initialised\n", stderr);
            std::abort();
        }
        return cc;
    }();
    return *c;
}

// Per-thread matching state: the finder and a reusable result collection.
struct MatchState {
    modest_finder_t* finder = nullptr;
    myhtml_collection_t* collection = nullptr;
    // A failed creation is not reported here: the pointer stays null, and engine_matches() checks
    // both pointers before using them.
    MatchState() {
        finder = modest_finder_create_simple();
        mystatus_t status = 0;
        collection = myhtml_collection_create(256, &status);
    }
    ~MatchState() {
        if (collection != nullptr) myhtml_collection_destroy(collection);
        if (finder != nullptr) modest_finder_destroy(finder, true);
    }
};

MatchState& match_state() {
    thread_local MatchState state;
    return state;
}

// Bytes the serialiser adds to a text by escaping it: & becomes "&amp;", < and > "&lt;" and
// "&gt;", a no-break space (C2 A0) "&nbsp;"; in an attribute value & and " ("&quot;") instead of
// < and >. Every byte of a page's text and attribute values passes here (the audit measures each
// page's serialised size), most of them in short texts, so a byte is looked up in a table (what
// it adds, or whether it may begin a no-break space) and long texts are compared 16 bytes at a
// time besides.
constexpr std::uint8_t kMayBeNbsp = 0xFF;

constexpr std::array<std::uint8_t, 256> escape_table(bool attribute) {
    // Entries hold the growth, not the length of the escape: "&amp;" is 5 bytes in place of 1,
    // hence 4, and "&quot;" is 6 in place of 1, hence 5. A zero means the byte is written as it
    // is.
    std::array<std::uint8_t, 256> t{};
    t['&'] = 4;
    if (attribute) {
        t['"'] = 5;
    } else {
        t['<'] = 3;
        t['>'] = 3;
    }
    t[0xC2] = kMayBeNbsp;
    return t;
}

constexpr auto kTextEscapes = escape_table(false);
constexpr auto kAttributeEscapes = escape_table(true);

std::size_t escape_growth(const char* data, std::size_t size, bool attribute) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto& table = attribute ? kAttributeEscapes : kTextEscapes;
    std::size_t growth = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A block reads bytes i to i + 16: sixteen to compare and one to look ahead. Seventeen bytes
    // must therefore remain, or the second load would run past the end of the text.
    if (size >= 17) {
        // An attribute value has just one special byte besides the ampersand, so both slots hold
        // the quote. The two compares are joined with OR, not added, so a quote still counts once.
        const unsigned char second = attribute ? '"' : '<';
        const unsigned char third = attribute ? '"' : '>';
        const __m128i v_amp = _mm_set1_epi8('&');
        const __m128i v_second = _mm_set1_epi8(static_cast<char>(second));
        const __m128i v_third = _mm_set1_epi8(static_cast<char>(third));
        const __m128i v_c2 = _mm_set1_epi8(static_cast<char>(0xC2));
        const __m128i v_a0 = _mm_set1_epi8(static_cast<char>(0xA0));
        const auto sum_bytes = [](__m128i counters) {
            // The sum of absolute differences against zero adds up each half of the register,
            // eight counters at a time, into two 64-bit lanes. A lane holds at most 8 × 255 =
            // 2040, so reading its low 32 bits loses nothing.
            const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
            return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        };
        std::size_t amp = 0, others = 0, nbsp = 0;
        // Each block also reads the byte after it, for a C2 at its end. Byte counters subtract a
        // compare's all-ones per match and are summed before they can pass 255.
        while (i + 17 <= size) {
            __m128i a = _mm_setzero_si128(), o = _mm_setzero_si128(), s = _mm_setzero_si128();
            // A byte counter grows by at most 1 per block, so 255 blocks fill it at most to 255;
            // one more could wrap it to 0 and lose the count.
            for (int block = 0; block < 255 && i + 17 <= size; ++block, i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
                a = _mm_sub_epi8(a, _mm_cmpeq_epi8(v, v_amp));
                o = _mm_sub_epi8(o, _mm_or_si128(_mm_cmpeq_epi8(v, v_second), _mm_cmpeq_epi8(v, v_third)));
                s = _mm_sub_epi8(s, _mm_and_si128(_mm_cmpeq_epi8(v, v_c2), _mm_cmpeq_epi8(next, v_a0)));
            }
            amp += sum_bytes(a);
            others += sum_bytes(o);
            nbsp += sum_bytes(s);
        }
        // The weights are those of the lookup table. A no-break space adds 4 because its 2 bytes
        // become the 6 of "&nbsp;".
        growth = amp * 4 + others * (attribute ? 5 : 3) + nbsp * 4;
    }
#endif
    // Handles the bytes the blocks left over, or the whole text when it is short or SSE2 is
    // missing. A C2 that ended the last block was already counted with the byte after it; the loop
    // then starts at the A0, whose table entry is 0, so the pair is not counted twice.
    for (; i < size; ++i) {
        const std::uint8_t g = table[p[i]];
        if (g == 0) continue;
        if (g != kMayBeNbsp)
            growth += g;
        else if (i + 1 < size && p[i + 1] == 0xA0)
            growth += 4;
    }
    return growth;
}

std::size_t text_bytes(myhtml_tree_node_t* n, bool escaped) {
    std::size_t length = 0;
    const char* data = myhtml_node_text(n, &length);
    if (data == nullptr) return 0;
    return length + (escaped ? escape_growth(data, length, false) : 0);
}

// The text of these elements is written as it is; everywhere else it is escaped.
bool raw_text_parent(myhtml_tree_node_t* n) {
    // Only the direct parent decides. Text inside an element nested in one of these would be
    // counted as escaped.
    myhtml_tree_node_t* parent = myhtml_node_parent(n);
    if (parent == nullptr) return false;
    switch (myhtml_node_tag_id(parent)) {
        case MyHTML_TAG_STYLE:
        case MyHTML_TAG_SCRIPT:
        case MyHTML_TAG_XMP:
        case MyHTML_TAG_IFRAME:
        case MyHTML_TAG_NOEMBED:
        case MyHTML_TAG_NOFRAMES:
        case MyHTML_TAG_PLAINTEXT:
            return true;
        default:
            return false;
    }
}

std::size_t attribute_bytes(myhtml_tree_attr_t* attr) {
    // Sums the whole attribute list. For href="x" that is 4 for the name, 1 for the value and 4
    // for the punctuation: 9 bytes, the leading space included. An attribute without a value still
    // gets the 4, as its ="" is written.
    std::size_t n = 0;
    for (; attr != nullptr; attr = myhtml_attribute_next(attr)) {
        std::size_t key_length = 0;
        const char* key = myhtml_attribute_key(attr, &key_length);
        switch (myhtml_attribute_namespace(attr)) {
            case MyHTML_NAMESPACE_XML:
                n += 4;  // "xml:"
                break;
            case MyHTML_NAMESPACE_XMLNS:
                // The serialiser's own rule: the prefix goes before a five-letter name other than xmlns.
                if (key != nullptr && key_length == 5 && !std::equal(key, key + 5, "xmlns", [](char a, char b) {
                        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
                    }))
                    n += 6;  // "xmlns:"
                break;
            case MyHTML_NAMESPACE_XLINK:
                n += 6;  // "xlink:"
                break;
            default:
                break;
        }
        if (key != nullptr) n += key_length;
        std::size_t value_length = 0;
        const char* value = myhtml_attribute_value(attr, &value_length);
        if (value != nullptr) n += value_length + escape_growth(value, value_length, true);
        n += 4;  // the space before, ="…" around
    }
    return n;
}

// Elements written without an end tag (in the HTML namespace).
bool is_void_element(myhtml_tag_id_t id) {
    switch (id) {
        case MyHTML_TAG_AREA:
        case MyHTML_TAG_BASE:
        case MyHTML_TAG_BGSOUND:
        case MyHTML_TAG_BR:
        case MyHTML_TAG_COL:
        case MyHTML_TAG_EMBED:
        case MyHTML_TAG_FRAME:
        case MyHTML_TAG_HR:
        case MyHTML_TAG_IMG:
        case MyHTML_TAG_INPUT:
        case MyHTML_TAG_KEYGEN:
        case MyHTML_TAG_LINK:
        case MyHTML_TAG_META:
        case MyHTML_TAG_PARAM:
        case MyHTML_TAG_SOURCE:
        case MyHTML_TAG_TRACK:
        case MyHTML_TAG_WBR:
            return true;
        default:
            return false;
    }
}

std::string_view attribute_value(myhtml_tree_attr_t* attr) {
    std::size_t length = 0;
    const char* value = myhtml_attribute_value(attr, &length);
    return value == nullptr ? std::string_view() : std::string_view(value, length);
}

// "<!DOCTYPE name PUBLIC "public id" "system id">": the name, then the identifiers the doctype
// token carries as the attributes after it.
std::size_t doctype_bytes(myhtml_tree_attr_t* attr) {
    std::size_t bytes = 11;  // "<!DOCTYPE " and ">"
    std::size_t length = 0;
    // A doctype without a name keeps the bare 11 bytes. With the name "html" the result is 15, the
    // length of <!DOCTYPE html>.
    if (attr == nullptr || myhtml_attribute_key(attr, &length) == nullptr || length == 0) return bytes;
    bytes += length;
    attr = myhtml_attribute_next(attr);
    if (attr == nullptr) return bytes;
    // Only the first argument is raised to upper case, so the second must be given in upper case
    // already.
    const auto iequals = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return (x >= 'a' && x <= 'z' ? x - 32 : x) == y;
               });
    };
    myhtml_tree_attr_t* public_id = nullptr;
    myhtml_tree_attr_t* system_id = nullptr;
    const std::string_view kind = attribute_value(attr);
    if (iequals(kind, "SYSTEM")) {
        system_id = myhtml_attribute_next(attr);
    } else if (iequals(kind, "PUBLIC")) {
        public_id = myhtml_attribute_next(attr);
        // The system identifier is optional after a public one, and the public one may be missing
        // as well, so each step along the list is checked for null before the next.
        system_id = public_id != nullptr ? myhtml_attribute_next(public_id) : nullptr;
    }
    const std::size_t public_length = public_id != nullptr ? attribute_value(public_id).size() : 0;
    if (public_length > 0) bytes += 10 + public_length;  // ' PUBLIC "…"'
    // After a public identifier the system one follows without a keyword. An empty public
    // identifier counts as absent, so SYSTEM is added then: a 5-byte system identifier costs 7 + 3
    // + 5 = 15 bytes alone, but 8 after a public one.
    if (system_id != nullptr && !attribute_value(system_id).empty()) {
        if (public_length == 0) bytes += 7;  // " SYSTEM"
        bytes += 3 + attribute_value(system_id).size();  // ' "…"'
    }
    return bytes;
}

// What one node adds to the serialised document: its opening form (or its text) and the end tag
// every element gets.
std::size_t node_bytes(myhtml_tree_t* tree, myhtml_tree_node_t* n) {
    const myhtml_tag_id_t id = myhtml_node_tag_id(n);
    switch (id) {
        case MyHTML_TAG__TEXT:
            return text_bytes(n, !raw_text_parent(n));
        case MyHTML_TAG__COMMENT:
            return 7 + text_bytes(n, false);  // <!-- -->
        case MyHTML_TAG__DOCTYPE:
            return doctype_bytes(myhtml_node_attribute_first(n));
        default: {
            std::size_t name = 0;
            myhtml_tag_name_by_id(tree, id, &name);
            // The void rule holds only in the HTML namespace; an element of the same name inside
            // SVG or MathML gets an end tag. An empty p costs 3 + 4 = 7 bytes, the length of
            // <p></p>, and a br only 4.
            const std::size_t end_tag = is_void_element(id) && myhtml_node_namespace(n) == MyHTML_NAMESPACE_HTML ? 0 : 3 + name;
            return (2 + name) + attribute_bytes(myhtml_node_attribute_first(n)) + end_tag;  // <name …></name>
        }
    }
}

// The engine calls this once per piece of output, so `ctx` must be the address of a std::string
// that lives through the whole serialisation. Zero is the engine's success status.
mystatus_t append_bytes(const char* data, size_t size, void* ctx) {
    static_cast<std::string*>(ctx)->append(data, size);
    return 0;
}

}  // namespace

// ---- Node ----------------------------------------------------------------------------------------

bool Node::is_element() const { return p_ != nullptr && is_element_id(myhtml_node_tag_id(raw(p_))); }
bool Node::is_text() const { return p_ != nullptr && myhtml_node_tag_id(raw(p_)) == MyHTML_TAG__TEXT; }
bool Node::is_comment() const { return p_ != nullptr && myhtml_node_tag_id(raw(p_)) == MyHTML_TAG__COMMENT; }

// Null nodes, texts, comments and doctypes have an empty name, which is why is() answers false for
// them with any non-empty name. The view borrows the engine's storage.
std::string_view Node::name() const {
    if (!is_element()) return {};
    size_t len = 0;
    const char* n = myhtml_tag_name_by_id(raw(p_)->tree, myhtml_node_tag_id(raw(p_)), &len);
    return n != nullptr ? std::string_view(n, len) : std::string_view();
}

bool Node::is(std::string_view local_name) const { return name() == local_name; }

std::string_view Node::text() const {
    if (p_ == nullptr) return {};
    const auto id = myhtml_node_tag_id(raw(p_));
    if (id != MyHTML_TAG__TEXT && id != MyHTML_TAG__COMMENT) return {};
    size_t len = 0;
    const char* t = myhtml_node_text(raw(p_), &len);
    return t != nullptr ? std::string_view(t, len) : std::string_view();
}

std::optional<std::string_view> Node::attr(std::string_view name) const {
    if (!is_element()) return std::nullopt;
    myhtml_tree_attr_t* a = myhtml_attribute_by_key(raw(p_), name.data(), name.size());
    if (a == nullptr) return std::nullopt;
    size_t len = 0;
    const char* v = myhtml_attribute_value(a, &len);
    // An attribute that is present without a value, like disabled in <input disabled>, gives an
    // empty view, not nullopt. has_attr() relies on this difference.
    return v != nullptr ? std::string_view(v, len) : std::string_view();
}

bool Node::has_attr(std::string_view name) const { return attr(name).has_value(); }

std::vector<std::pair<std::string_view, std::string_view>> Node::attributes() const {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    if (!is_element()) return out;
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(raw(p_)); a != nullptr; a = myhtml_attribute_next(a)) {
        size_t klen = 0, vlen = 0;
        const char* k = myhtml_attribute_key(a, &klen);
        const char* v = myhtml_attribute_value(a, &vlen);
        out.emplace_back(k != nullptr ? std::string_view(k, klen) : std::string_view(),
                         v != nullptr ? std::string_view(v, vlen) : std::string_view());
    }
    return out;
}

std::string Node::text_content() const {
    std::string out;
    append_text_content(out);
    return out;
}

void Node::append_texts(std::string& out, char separator, std::span<const std::string_view> skipped) const {
    // Adds `separator` after each text node, the last one included: <p>a<b>c</b></p> with a space
    // gives "a c ". The skipped names apply to descendants only; the starting node is read even if
    // its own name is listed.
    if (p_ == nullptr) return;
    myhtml_tree_node_t* const top = raw(p_);
    // Names become tag numbers once; the walk reads the engine's nodes directly, as the page's
    // text is read for every crawled page.
    std::vector<myhtml_tag_id_t> skipped_ids;
    skipped_ids.reserve(skipped.size());
    for (std::string_view name : skipped)
        if (const myhtml_tag_id_t id = myhtml_tag_id_by_name(top->tree, name.data(), name.size()); id != 0)
            skipped_ids.push_back(id);
    // An explicit walk rather than recursion: hostile pages nest elements very deeply.
    myhtml_tree_node_t* n = top->child;
    while (n != nullptr) {
        const myhtml_tag_id_t id = n->tag_id;
        bool descend = false;
        if (id == MyHTML_TAG__TEXT) {
            size_t length = 0;
            if (const char* text = myhtml_node_text(n, &length); text != nullptr) out.append(text, length);
            out += separator;
        } else if (is_element_id(id)) {
            // Templates get no special treatment here, unlike in append_text_content(): their
            // contents are read unless the name is among the skipped ones. A skipped element is
            // passed over with its whole subtree.
            descend = n->child != nullptr && std::find(skipped_ids.begin(), skipped_ids.end(), id) == skipped_ids.end();
        }
        if (descend) {
            n = n->child;
            continue;
        }
        while (n != top && n->next == nullptr) n = n->parent;
        // Climbing back to `top` means that the subtree is done. The test must come before the
        // step to the next sibling, or the walk would run on into what follows `top`.
        if (n == top) break;
        n = n->next;
    }
}

void Node::append_text_content(std::string& out) const {
    if (p_ == nullptr) return;
    myhtml_tree_node_t* top = raw(p_);
    const auto top_id = myhtml_node_tag_id(top);
    if (top_id == MyHTML_TAG__TEXT) {
        out.append(text());
        return;
    }
    // Called on a comment or a template itself, nothing is appended, in keeping with the walk
    // below, which takes neither comment text nor template contents from descendants.
    if (top_id == MyHTML_TAG__COMMENT || top_id == MyHTML_TAG_TEMPLATE) return;
    myhtml_tree_node_t* n = myhtml_node_child(top);
    while (n != nullptr) {
        const auto id = myhtml_node_tag_id(n);
        if (id == MyHTML_TAG__TEXT) {
            size_t len = 0;
            const char* t = myhtml_node_text(n, &len);
            if (t != nullptr) out.append(t, len);
        }
        // A template's contents are not its children in the DOM: step over them.
        if (id != MyHTML_TAG_TEMPLATE && myhtml_node_child(n) != nullptr) {
            n = myhtml_node_child(n);
            continue;
        }
        while (n != top && myhtml_node_next(n) == nullptr) n = myhtml_node_parent(n);
        if (n == top) break;
        n = myhtml_node_next(n);
    }
}

Node Node::parent() const { return p_ != nullptr ? Node(myhtml_node_parent(raw(p_))) : Node(); }
Node Node::first_child() const { return p_ != nullptr ? Node(myhtml_node_child(raw(p_))) : Node(); }
Node Node::next_sibling() const { return p_ != nullptr ? Node(myhtml_node_next(raw(p_))) : Node(); }

// ---- Selector ------------------------------------------------------------------------------------

struct Selector::Compiled {
    std::string text;
    std::optional<std::vector<CompoundSelector>> compounds;  // matched without the engine when present
    mycss_selectors_list_t* standards = nullptr;  // for documents in no-quirks and limited-quirks mode
    mycss_selectors_list_t* quirks = nullptr;     // may be the same list

    // Runs when the last shared owner lets go, on whatever thread that is, and frees into the
    // compiler's pools, so it needs the same lock as compiling. It must not run while its own
    // thread holds that lock, since the mutex is not recursive. When one list serves both modes it
    // is freed once.
    ~Compiled() {
        CssCompiler& cc = css_compiler();
        std::lock_guard lock(cc.mutex);
        mycss_selectors_t* sel = mycss_entry_selectors(cc.entry);
        if (quirks != nullptr && quirks != standards) mycss_selectors_list_destroy(sel, quirks, true);
        if (standards != nullptr) mycss_selectors_list_destroy(sel, standards, true);
    }
};

namespace {

Result<mycss_selectors_list_t*> compile_engine_text(const std::string& text) {
    CssCompiler& cc = css_compiler();
    std::lock_guard lock(cc.mutex);
    mycss_selectors_t* sel = mycss_entry_selectors(cc.entry);
    mystatus_t status = 0;
    mycss_selectors_list_t* list =
        mycss_selectors_parse(sel, MyENCODING_UTF_8, text.data(), text.size(), &status);
    if (list == nullptr) return fail("not understood");
    // A list can come back although the selector was refused, so both the status and the list's
    // flag are checked, and a refused list is destroyed while the lock is still held. On success
    // the caller owns the list and must free it under the same lock.
    if (status != 0 || (list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD) != 0) {
        mycss_selectors_list_destroy(sel, list, true);
        return fail("not understood");
    }
    return list;
}

}  // namespace

Result<Selector> Selector::compile(std::string_view css) {
    auto parsed = parse_selector(css);
    if (!parsed) return fail("invalid selector: " + parsed.error());

    auto compiled = std::make_shared<Compiled>();
    compiled->text = std::string(css);
    // Moves out only the compounds; the two selector texts in `parsed` are still needed below.
    compiled->compounds = std::move(parsed->compounds);
    // The engine compiles every selector too: it is the reference the simple path must agree with,
    // and it checks the syntax once more.
    auto standards = compile_engine_text(parsed->standards_text);
    if (!standards) return fail("invalid selector: " + standards.error());
    // Stored before the quirks text is compiled, so that if that fails, the destructor of
    // `compiled` frees the standards list. compile_engine_text() has given up the lock by then, so
    // the destructor can take it.
    compiled->standards = *standards;
    if (parsed->quirks_text == parsed->standards_text) {
        compiled->quirks = compiled->standards;
    } else {
        auto quirks = compile_engine_text(parsed->quirks_text);
        if (!quirks) return fail("invalid selector: " + quirks.error());
        compiled->quirks = *quirks;
    }
    return Selector(std::move(compiled));
}

// An invalid selector ends the process, so this is only for text known to be valid, not for input
// that may be wrong.
Selector Selector::compile_or_die(std::string_view css) {
    auto s = compile(css);
    if (!s) {
        std::fprintf(stderr, "html: %s (%.*s)\n", s.error().c_str(), static_cast<int>(css.size()), css.data());
        std::abort();
    }
    return std::move(*s);
}

const std::string& Selector::text() const { return c_->text; }

// ---- Document ------------------------------------------------------------------------------------

struct Document::Impl {
    // Null when no parser was available or parsing failed. tree() is null then as well, and the
    // queries give empty results and null nodes.
    detail::ParserSet* set = nullptr;
    bool quirks = false;
    // Document order numbers are only needed to put the engine's answers in order; they are
    // written on first need.
    bool numbered = false;
    // Has meaning only once `numbered` is true, because number() is what fills it in.
    bool has_template = false;

    void number() {
        if (numbered || tree() == nullptr) return;
        has_template = number_nodes(myhtml_tree_get_document(tree()));
        numbered = true;
    }

    // Gives up the parser set together with the tree in it, which ends the life of the nodes and
    // views taken from this document.
    ~Impl() { detail::release_parser(set); }
    myhtml_tree_t* tree() const { return set != nullptr ? set->tree : nullptr; }
};

// The special members are defined here because unique_ptr needs the complete Impl to destroy it. A
// moved-from document has no Impl, so it may only be destroyed or assigned to.
Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view utf8) {
    auto impl = std::make_unique<Impl>();
    impl->set = detail::acquire_parser(utf8.size());
    if (impl->set != nullptr) {
        // The weight only rises here: a set that once took a larger page keeps that larger figure
        // when a smaller one is parsed with it.
        impl->set->weight = std::max(impl->set->weight, utf8.size());
        // The engine reads from a pointer even for empty input.
        const char* data = utf8.data() != nullptr ? utf8.data() : "";
        // Parse as a browser with scripting enabled does: `noscript` content is raw text.
        myhtml_tree_t* tree = impl->set->tree;
        tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
        // Flags and depth limit must both be in place before the parse call below, because that
        // one call builds the whole tree.
        detail::bound_tree_depth(tree);
        if (myhtml_parse(impl->set->tree, MyENCODING_UTF_8, data, utf8.size()) != 0) {
            // The set is given up at once and the pointer cleared, so that ~Impl() does not
            // release the same set a second time.
            detail::release_parser(impl->set);
            impl->set = nullptr;
        } else {
            // The mode follows from the doctype met during parsing, so it can be read only
            // afterwards. It is copied because each later query uses it to choose its comparison
            // rules or its compiled list.
            impl->quirks = impl->set->tree->compat_mode == MyHTML_TREE_COMPAT_MODE_QUIRKS;
        }
    }
    return Document(std::move(impl));
}

Node Document::root() const {
    return impl_->tree() != nullptr ? Node(myhtml_tree_get_node_html(impl_->tree())) : Node();
}
Node Document::document_node() const {
    return impl_->tree() != nullptr ? Node(myhtml_tree_get_document(impl_->tree())) : Node();
}
Node Document::body() const {
    return impl_->tree() != nullptr ? Node(myhtml_tree_get_node_body(impl_->tree())) : Node();
}
Node Document::head() const {
    return impl_->tree() != nullptr ? Node(myhtml_tree_get_node_head(impl_->tree())) : Node();
}
bool Document::quirks_mode() const { return impl_->quirks; }

namespace {

// Visits the elements from `root` in document order, leaving out template contents, until `visit`
// answers false.
template <class Visit>
void walk_elements(myhtml_tree_node_t* root, Visit&& visit) {
    myhtml_tree_node_t* n = root;
    while (n != nullptr) {
        const auto id = n->tag_id;
        const bool element = is_element_id(id);
        if (element && !visit(n)) return;
        // A template is itself shown to `visit`, but its children are not, which gives the simple
        // path the same result as the template bit gives the engine path.
        if (element && id != MyHTML_TAG_TEMPLATE && n->child != nullptr) {
            n = n->child;
            continue;
        }
        while (n != root && n->next == nullptr) n = n->parent;
        if (n == root) return;
        n = n->next;
    }
}

bool matches_any(detail::ElementView& e, const std::vector<detail::ResolvedCompound>& members, bool quirks) {
    for (const auto& m : members)
        if (!detail::cannot_match(e, m) && detail::matches(e, m, quirks)) return true;
    return false;
}

}  // namespace

void Document::matches(const Selector& selector, std::vector<Node>& out, bool first_only) const {
    // The old contents go first, so a caller can reuse one vector and still gets an empty result
    // when there is no selector or no tree.
    out.clear();
    if (!selector.c_ || impl_->tree() == nullptr) return;
    if (!selector.c_->compounds) {
        engine_matches(selector, out);
        // The engine path finds and sorts all matches before cutting the list to one; only the
        // walk below can stop early.
        if (first_only && out.size() > 1) out.resize(1);
        return;
    }
    const auto members = detail::resolve(*selector.c_->compounds, impl_->tree());
    const bool quirks = impl_->quirks;
    // The walk meets each element once and in document order, so this path needs neither the node
    // numbers nor sorting, even when several compounds match one element.
    walk_elements(myhtml_tree_get_node_html(impl_->tree()), [&](myhtml_tree_node_t* n) {
        detail::ElementView e(n);
        if (!matches_any(e, members, quirks)) return true;
        out.push_back(Node(n));
        return !first_only;
    });
}

void Document::engine_matches(const Selector& selector, std::vector<Node>& out) const {
    out.clear();
    myhtml_tree_node_t* root = impl_->tree() != nullptr ? myhtml_tree_get_node_html(impl_->tree()) : nullptr;
    if (root == nullptr || !selector.c_) return;
    MatchState& state = match_state();
    if (state.finder == nullptr || state.collection == nullptr) return;
    // Must come before the results are read, since order_of() and the template test below depend
    // on what it stores.
    impl_->number();
    // The collection is shared by all queries of this thread, so its length is reset here and
    // again after reading. Its memory is kept for the next query.
    state.collection->length = 0;
    mycss_selectors_list_t* list = impl_->quirks ? selector.c_->quirks : selector.c_->standards;
    // Starting at <html>, never at the document node: the engine lets unknown type selectors
    // match the document node itself.
    modest_finder_by_selectors_list(state.finder, root, list, &state.collection);

    out.reserve(state.collection->length);
    bool ordered = true;
    std::uintptr_t last = 0;
    for (size_t i = 0; i < state.collection->length; ++i) {
        myhtml_tree_node_t* n = state.collection->list[i];
        const std::uintptr_t order = order_of(n);
        if (impl_->has_template && (order & kInTemplate) != 0) continue;
        // Equal counts as unordered too, so a node reported twice in a row also leads to the
        // clean-up below. If a list selector reports orders 20, 60 and then 40, the 40 clears the
        // flag.
        if (order <= last) ordered = false;
        last = order;
        out.push_back(Node(n));
    }
    state.collection->length = 0;
    // Lists and child combinators report matches selector by selector; restore document order.
    if (!ordered) {
        auto key = [](const Node& a) { return order_of(raw(a.p_)); };
        // Sorting brings repeated nodes next to each other, which unique() needs to remove them
        // all.
        std::sort(out.begin(), out.end(), [&](const Node& a, const Node& b) { return key(a) < key(b); });
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

std::vector<std::vector<Node>> Document::select_many(std::span<const Selector* const> selectors) const {
    // out[i] belongs to selectors[i]. A null or empty selector keeps its place with an empty
    // result, so positions stay aligned.
    std::vector<std::vector<Node>> out(selectors.size());
    if (impl_->tree() == nullptr) return out;
    // The simple selectors' compounds, filed by the tag they require so that each element is only
    // tested against the compounds that can match it.
    struct Entry {
        std::size_t selector;
        const detail::ResolvedCompound* compound;
    };
    std::vector<std::vector<detail::ResolvedCompound>> resolved;
    resolved.reserve(selectors.size());
    // Maps a position in `resolved` back to the selector's position. If selector 0 goes to the
    // engine and 1 and 2 are simple, this holds 1, 2.
    std::vector<std::size_t> resolved_for;
    for (std::size_t i = 0; i < selectors.size(); ++i) {
        const Selector* s = selectors[i];
        if (s == nullptr || !s->c_) continue;
        if (!s->c_->compounds) {
            engine_matches(*s, out[i]);
            continue;
        }
        resolved.push_back(detail::resolve(*s->c_->compounds, impl_->tree()));
        resolved_for.push_back(i);
    }
    if (resolved.empty()) return out;
    std::vector<std::vector<Entry>> by_tag;
    std::vector<Entry> any_tag;
    // Entries point into the vectors held by `resolved`, so they are made only after it is
    // complete, and it must not change while the walk runs.
    for (std::size_t k = 0; k < resolved.size(); ++k) {
        for (const auto& c : resolved[k]) {
            if (c.any_type) {
                any_tag.push_back({resolved_for[k], &c});
            } else if (c.type != 0) {  // 0: a name this document does not use
                // The table reaches only as far as the highest tag number asked for: a compound
                // with tag 7 makes it 8 long. The walk checks an element's tag against that size
                // before indexing.
                if (by_tag.size() <= c.type) by_tag.resize(c.type + 1);
                by_tag[c.type].push_back({resolved_for[k], &c});
            }
        }
    }
    const bool quirks = impl_->quirks;
    auto test = [&](detail::ElementView& e, myhtml_tree_node_t* n, const Entry& entry) {
        std::vector<Node>& into = out[entry.selector];
        // Looking at the last entry is enough: all tests of one element run before the next
        // element is visited, so an earlier match of the same element can only be at the back.
        if (!into.empty() && into.back().p_ == n) return;  // already matched through another member
        if (!detail::cannot_match(e, *entry.compound) && detail::matches(e, *entry.compound, quirks))
            into.push_back(Node(n));
    };
    walk_elements(myhtml_tree_get_node_html(impl_->tree()), [&](myhtml_tree_node_t* n) {
        // One view serves all entries tried on this element, so its attributes are read at most
        // once, and not at all if no test needs them.
        detail::ElementView e(n);
        if (n->tag_id < by_tag.size())
            for (const Entry& entry : by_tag[n->tag_id]) test(e, n, entry);
        for (const Entry& entry : any_tag) test(e, n, entry);
        return true;
    });
    return out;
}

std::vector<Node> Document::select(const Selector& selector) const {
    std::vector<Node> out;
    matches(selector, out);
    return out;
}

Node Document::select_first(const Selector& selector) const {
    // Kept per thread so that its memory is reused between calls. The node is returned by value,
    // so the next call may overwrite the vector.
    thread_local std::vector<Node> scratch;
    matches(selector, scratch, true);
    return scratch.empty() ? Node() : scratch.front();
}

std::size_t Document::count(const Selector& selector) const {
    thread_local std::vector<Node> scratch;
    matches(selector, scratch);
    return scratch.size();
}

std::string Document::serialize() const {
    std::string out;
    if (impl_->tree() == nullptr) return out;
    myhtml_serialization_tree_callback(myhtml_tree_get_document(impl_->tree()), append_bytes, &out);
    return out;
}

// Counted without writing anything: serialize().size(), each node's share summed over the
// document's nodes in any order.
std::size_t Document::serialized_size() const {
    std::size_t total = 0;
    if (impl_->tree() == nullptr) return total;
    myhtml_tree_node_t* const document = myhtml_tree_get_document(impl_->tree());
    // The document node writes nothing itself, so counting starts at its children. Unlike the
    // selector walk this one enters templates, because their contents are part of the output.
    myhtml_tree_node_t* n = myhtml_node_child(document);
    while (n != nullptr) {
        total += node_bytes(impl_->tree(), n);
        if (myhtml_node_child(n) != nullptr) {
            n = myhtml_node_child(n);
            continue;
        }
        while (n != document && myhtml_node_next(n) == nullptr) n = myhtml_node_parent(n);
        if (n == document) break;
        n = myhtml_node_next(n);
    }
    return total;
}

// Writes the given node together with its subtree. A null node gives an empty string.
std::string Document::serialize(Node node) const {
    std::string out;
    if (node.p_ == nullptr) return out;
    myhtml_serialization_tree_callback(raw(node.p_), append_bytes, &out);
    return out;
}

}  // namespace tessaloom::html
