#pragma once
// Tag names as the user typed them turned into the site's tag ids.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::wp {

/// The ids of the names in order, each once, blank names left out: names the site knows
/// (compared without regard to letter case, against every tag of the site) by their id, others
/// created; a name created earlier in the list, or that the site reports as existing under
/// another spelling (term_exists), is reused. No names: [] without asking the site.
Result<json> resolve_tag_ids(const std::string& site, std::string_view username, std::string_view password,
                             const std::vector<std::string>& names, std::string_view locale);

}  // namespace tessaloom::wp
