#pragma once
// JSON-LD blocks of a page, read from the raw source (wherever they stand, comments included).
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace tessaloom::seo {

/// One item per non-empty `<script type="application/ld+json">` block, in source order: the
/// trimmed block text, its `@type` names joined with ", ", and whether those could be read (the
/// issue text is English for the locale "en-US", Chinese otherwise). Never fails.
std::vector<StructuredDataItem> extract_structured_data(std::string_view html, std::string_view locale);

}  // namespace tessaloom::seo
