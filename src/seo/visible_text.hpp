#pragma once
// The visible body text of a page, the text that word counts, fingerprints and the audit read.
#include <string>
#include <string_view>

#include "html/document.hpp"

namespace tessaloom::seo {

/// Every text node under the document's first `body`, in document order and exactly as parsed,
/// each followed by one space; the subtrees of svg, style, script, iframe, noscript and template
/// elements are skipped. A document without `body` gives "".
std::string visible_body_text(const html::Document& document);

/// The same text appended to `out`.
void append_visible_body_text(const html::Document& document, std::string& out);

/// The visible body text of one page, built in a buffer the calling thread keeps from page to page
/// (a crawl worker would otherwise allocate and grow a page-sized string for every page). One at a
/// time per thread; the text is valid while this object lives.
class ReusedVisibleText {
public:
    explicit ReusedVisibleText(const html::Document& document);
    ~ReusedVisibleText();
    ReusedVisibleText(const ReusedVisibleText&) = delete;
    ReusedVisibleText& operator=(const ReusedVisibleText&) = delete;

    std::string_view text() const { return text_; }

private:
    std::string& text_;
};

}  // namespace tessaloom::seo
