#include "seo/visible_text.hpp"

#include <array>
#include <string_view>

namespace tessaloom::seo {
namespace {

// Elements whose contents no reader sees as the page's text.
constexpr std::array<std::string_view, 6> kHidden = {"svg", "style", "script", "iframe", "noscript", "template"};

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
    document.body().append_texts(out, ' ', kHidden);
}

}  // namespace tessaloom::seo
