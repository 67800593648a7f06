#pragma once
// The visible body text of a page, the text that word counts, fingerprints and the audit read.
#include <string>

#include "html/document.hpp"

namespace tessaloom::seo {

/// Every text node under the document's first `body`, in document order and exactly as parsed,
/// each followed by one space; the subtrees of svg, style, script, iframe, noscript and template
/// elements are skipped. A document without `body` gives "".
std::string visible_body_text(const html::Document& document);

}  // namespace tessaloom::seo
