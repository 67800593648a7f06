/*
 * Hands keyword requests to the seo analysis, filling in the default number when the caller gives
 * none.
 */
#include "commands/keywords.hpp"

#include "seo/keyword_stats.hpp"

namespace tessaloom::commands {

Result<std::vector<KeywordDensity>> analyze_keywords(std::vector<std::string> html_list,
                                                     std::optional<std::uint64_t> min_count) {
    // Only an absent count becomes 3; an explicit 0 is passed on as 0.
    return seo::analyze_keywords(html_list, min_count.value_or(3));
}

Result<std::vector<KeywordDensity>> extract_keywords(std::string html, std::optional<std::uint64_t> max_keywords) {
    return seo::extract_keywords(html, max_keywords.value_or(50));
}

}  // namespace tessaloom::commands
