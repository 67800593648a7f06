#pragma once
// The program's one HTML document layer: parse UTF-8 text into an HTML5 tree, select elements by
// CSS selector, read text and attributes, serialise. Every parser of the program goes through it,
// so the engine underneath could be exchanged without touching them.
//
//   static const html::Selector kLinks = html::Selector::compile_or_die("a[href]");
//   auto doc = html::Document::parse(text);
//   for (html::Node a : doc.select(kLinks)) use(*a.attr("href"), a.text_content());
//
// Semantics are those of a browser's DOM: selections come in document order without duplicates,
// attribute values, classes and ids compare as HTML documents compare them (exactly, except for
// the attributes HTML matches ignoring case, and classes and ids in quirks mode), and the contents
// of `template` elements are not part of the document (not selected, not in text_content).
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace tessaloom::html {

class Document;

/// A node of a parsed document: element, text, comment or doctype. A small handle, valid while its
/// Document lives; the empty handle tests false.
class Node {
public:
    Node() = default;
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const Node&) const = default;

    bool is_element() const;
    bool is_text() const;
    bool is_comment() const;

    /// Local name of an element ("p", "svg", "foreignObject", "my-widget"); "" for other nodes.
    std::string_view name() const;
    /// Whether this is an element with the given local name.
    bool is(std::string_view local_name) const;

    /// Data of a text or comment node (entities decoded); "" for other nodes.
    std::string_view text() const;

    /// An attribute's value (entities decoded); an attribute written without value gives "".
    std::optional<std::string_view> attr(std::string_view name) const;
    bool has_attr(std::string_view name) const;
    /// All attributes in source order.
    std::vector<std::pair<std::string_view, std::string_view>> attributes() const;

    /// The concatenation of every descendant text node in document order (DOM textContent).
    std::string text_content() const;
    void append_text_content(std::string& out) const;
    /// Appends every text node below this node in document order, each followed by `separator`,
    /// leaving out the subtrees of the elements whose local name is one of `skipped`.
    void append_texts(std::string& out, char separator, std::span<const std::string_view> skipped) const;

    Node parent() const;
    /// Children in document order. The children of a `template` element are its contents.
    Node first_child() const;
    Node next_sibling() const;

private:
    friend class Document;
    explicit Node(void* p) : p_(p) {}
    void* p_ = nullptr;
};

/// A compiled CSS selector (list). Compile once and keep it: compiled selectors are immutable and
/// may be used by any number of threads at once.
class Selector {
public:
    /// Fails with "invalid selector: " and the reason.
    static Result<Selector> compile(std::string_view css);
    /// For selectors written in the program: a bad one is a programming error and aborts.
    static Selector compile_or_die(std::string_view css);

    const std::string& text() const;

private:
    friend class Document;
    struct Compiled;
    explicit Selector(std::shared_ptr<const Compiled> c) : c_(std::move(c)) {}
    std::shared_ptr<const Compiled> c_;
};

/// One parsed page. Move-only; use it on one thread at a time.
class Document {
public:
    /// Parses UTF-8 text as a browser would (missing html/head/body are supplied, misnested
    /// markup repaired). Never fails: any text gives a document.
    static Document parse(std::string_view utf8);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    /// The `html` element. Selections start here, never above it.
    Node root() const;
    /// The document node itself, parent of the doctype, comments before `html` and `html`.
    Node document_node() const;
    /// The first `body` element, if any (a frameset page has none).
    Node body() const;
    Node head() const;
    bool quirks_mode() const;

    /// All matching elements in document order, each once.
    std::vector<Node> select(const Selector& selector) const;
    /// The first match in document order.
    Node select_first(const Selector& selector) const;
    std::size_t count(const Selector& selector) const;
    /// Several selections at once: result i is what select(*selectors[i]) gives. Selectors made of
    /// type, attribute, class and id tests only (lists of such compounds) share one walk of the
    /// tree, so gathering a page's queries here is much cheaper than selecting one by one.
    std::vector<std::vector<Node>> select_many(std::span<const Selector* const> selectors) const;

    /// The whole document serialised as HTML (doctype included).
    std::string serialize() const;
    /// Byte length of serialize() without building the text.
    std::size_t serialized_size() const;
    /// One node and its subtree serialised (outer HTML).
    std::string serialize(Node node) const;

private:
    struct Impl;
    explicit Document(std::unique_ptr<Impl> impl);
    void matches(const Selector& selector, std::vector<Node>& out, bool first_only = false) const;
    void engine_matches(const Selector& selector, std::vector<Node>& out) const;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaloom::html
