#pragma once
// Keyword suggestions: what users type after a keyword, asked of the Google and then the Bing
// query-completion service. A service that fails contributes nothing; only a client that cannot
// be built fails the command.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "models/records.hpp"
#include "net/service_origins.hpp"

namespace tessaloom::commands {

inline constexpr net::ServiceAddress kGoogleSuggestService{"google-suggest", "https://suggestqueries.google.com"};
inline constexpr net::ServiceAddress kBingSuggestService{"bing-suggest", "https://api.bing.com"};
/// Sent as Referer to the Bing service, as its own pages do.
inline constexpr std::string_view kBingHomePage = "https://www.bing.com/";

/// The services' codes for the interface's language and region words.
struct SuggestionLocale {
    std::string hl;   // "en", "de", "fr", "zh-CN"
    std::string gl;   // "US", "UK", "CN", "FR", "DE"
    std::string mkt;  // Bing market, e.g. "en-US", "en-UK", "zh-US"
};
SuggestionLocale suggestion_locale(std::string_view language, std::string_view region);

std::string google_suggest_url(const SuggestionLocale& codes, std::string_view keyword);
std::string bing_suggest_url(const SuggestionLocale& codes, std::string_view keyword);

/// The strings of the second element of a [query, [suggestions…], …] reply, source "google".
std::vector<KeywordSuggestion> parse_google_suggestions(std::string_view body);

/// The JSON inside a callback reply such as `window.bing.sug({…} /* … */);`.
std::string unwrap_bing_callback(std::string_view body);

/// Every AS.Results[].Suggests[].Txt string of the unwrapped reply, source "bing".
std::vector<KeywordSuggestion> parse_bing_suggestions(std::string_view body);

/// `get_keyword_suggestions`: Google's suggestions, then Bing's, as the services sent them.
Result<std::vector<KeywordSuggestion>> get_keyword_suggestions(std::string keyword, std::string language,
                                                               std::string region);

}  // namespace tessaloom::commands
