#include "seo/visible_text.hpp"

#include <array>
#include <string_view>

namespace tessaloom::seo {
namespace {

bool is_hidden_subtree(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kHidden = {"svg", "style", "script", "iframe", "noscript",
                                                                "template"};
    for (std::string_view h : kHidden)
        if (name == h) return true;
    return false;
}

std::string& thread_buffer() {
    thread_local std::string buffer;
    return buffer;
}

// What a thread's buffer may keep between pages: most pages' text fits; the text of a page of
// megabytes is given back.
constexpr std::size_t kKeptBytes = 256 * 1024;

}  // namespace

std::string visible_body_text(const html::Document& document) {
    std::string out;
    append_visible_body_text(document, out);
    return out;
}

ReusedVisibleText::ReusedVisibleText(const html::Document& document) : text_(thread_buffer()) {
    text_.clear();
    append_visible_body_text(document, text_);
}

ReusedVisibleText::~ReusedVisibleText() {
    if (text_.capacity() > kKeptBytes) std::string().swap(text_);
}

void append_visible_body_text(const html::Document& document, std::string& out) {
    const html::Node body = document.body();
    if (!body) return;
    // An explicit walk rather than recursion: hostile pages nest elements very deeply.
    html::Node n = body.first_child();
    while (n) {
        bool descend = false;
        if (n.is_text()) {
            out.append(n.text());
            out += ' ';
        } else if (n.is_element()) {
            descend = !is_hidden_subtree(n.name()) && n.first_child();
        }
        if (descend) {
            n = n.first_child();
            continue;
        }
        while (n != body && !n.next_sibling()) n = n.parent();
        if (n == body) break;
        n = n.next_sibling();
    }
}

}  // namespace tessaloom::seo
