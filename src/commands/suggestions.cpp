/*
 * Asks two completion services in turn for phrases that extend a keyword and joins their answers
 * into one list. suggestion_locale turns the interface's words into service codes, the URL
 * builders put these and the encoded keyword into a request, and a tolerant parser per service
 * picks the strings out of the reply. A failed exchange or a reply of unexpected shape yields no
 * entries instead of an error, so one service can still answer when the other does not.
 */
#include "commands/suggestions.hpp"

#include <fmt/format.h>

#include <chrono>

#include "base/json.hpp"
#include "base/text.hpp"
#include "net/http.hpp"

namespace tessaloom::commands {
namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
constexpr auto kTimeout = std::chrono::seconds(10);

/// The body text of a reply, whatever its status; nothing when the exchange failed.
std::optional<std::string> fetch_text(const net::Client& client, net::Request request) {
    // Sending and reading the body can each fail; both end as nullopt and the error text is
    // dropped. An error page still comes back as text and is left to the parsers to reject.
    auto response = client.send(request);
    if (!response) return std::nullopt;
    auto text = response->text();
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

SuggestionLocale suggestion_locale(std::string_view language, std::string_view region) {
    SuggestionLocale c;
    // Unknown words fall back to "en" here and to "US" below. The comparison is exact, so
    // "Chinese" with a capital counts as unknown.
    c.hl = language == "chinese" ? "zh-CN" : language == "german" ? "de" : language == "french" ? "fr" : "en";
    c.gl = region == "uk"        ? "UK"
           : region == "china"   ? "CN"
           : region == "france"  ? "FR"
           : region == "germany" ? "DE"
                                 : "US";
    // French gets "fr-FR" whatever the region, so french with us has gl "US" but mkt "fr-FR". The
    // last branch joins the part of hl before any "-" with gl: chinese with us gives "zh-US",
    // german with uk gives "de-UK".
    if (language == "french")
        c.mkt = "fr-FR";
    else if (language == "german" && region == "germany")
        c.mkt = "de-DE";
    else if (language == "chinese" && region == "china")
        c.mkt = "zh-CN";
    else if (language == "english" && region == "us")
        c.mkt = "en-US";
    else if (language == "english" && region == "china")
        c.mkt = "en-CN";
    else
        c.mkt = c.hl.substr(0, c.hl.find('-')) + "-" + c.gl;
    return c;
}

std::string google_suggest_url(const SuggestionLocale& codes, std::string_view keyword) {
    // The keyword is free text and must be encoded, or an "&" in it would start another parameter.
    // The codes come from the fixed set in suggestion_locale and go in as they are.
    return fmt::format("{}/complete/search?client=chrome&hl={}&gl={}&q={}", net::service_origin(kGoogleSuggestService),
                       codes.hl, codes.gl, net::percent_encode(keyword));
}

std::string bing_suggest_url(const SuggestionLocale& codes, std::string_view keyword) {
    // The callback name in `cb` must stay the same as kCall in unwrap_bing_callback, which
    // searches the reply for it.
    return fmt::format("{}/qsonhs.aspx?type=cb&cb=window.bing.sug&setLang={}&mkt={}&q={}",
                       net::service_origin(kBingSuggestService), codes.hl, codes.mkt, net::percent_encode(keyword));
}

std::vector<KeywordSuggestion> parse_google_suggestions(std::string_view body) {
    std::vector<KeywordSuggestion> out;
    // With exceptions turned off, malformed text gives a discarded value, which is not an array,
    // so the next check ends in an empty list.
    const json doc = json::parse(body.begin(), body.end(), nullptr, false);
    // The size test must come before doc[1], since indexing a const array past its end is
    // undefined. For ["cat",["cat food","cats"]] the two inner strings are returned.
    if (!doc.is_array() || doc.size() < 2 || !doc[1].is_array()) return out;
    for (const auto& item : doc[1])
        if (item.is_string()) out.push_back({item.get<std::string>(), "google"});
    return out;
}

std::string unwrap_bing_callback(std::string_view body) {
    // The reply calls the callback named in the request, usually behind a type test and with a
    // comment after the object: if(typeof window.bing.sug == 'function') window.bing.sug({...} /* … */);
    // The object is read from the first "{" after the call to its matching "}", strings skipped,
    // so brackets or comment marks inside a suggestion cannot cut it short.
    std::string_view text = trim_unicode(body);
    constexpr std::string_view kCall = "window.bing.sug(";
    // The "(" in kCall keeps the type test from matching, as the name is followed by a space
    // there. When no call is found the whole text is searched, so a bare JSON object is accepted
    // as well.
    if (auto call = text.find(kCall); call != std::string_view::npos) text.remove_prefix(call + kCall.size());
    const auto open = text.find('{');
    if (open == std::string_view::npos) return {};
    // For {"a":["}"]} the depth goes 1, 2, stays at 2 through the quoted brace, then 1 and 0,
    // where the object ends.
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            // The depth drops only on a closing bracket, because && skips the decrement otherwise.
            // Kinds of bracket are not matched against each other; a mix-up is left to the JSON
            // parser.
            return std::string(text.substr(open, i - open + 1));
        }
    }
    // Reached when the reply is cut off before the outer brace closes. The empty text fails to
    // parse, so parse_bing_suggestions returns no entries.
    return {};
}

std::vector<KeywordSuggestion> parse_bing_suggestions(std::string_view body) {
    std::vector<KeywordSuggestion> out;
    const json doc = json::parse(unwrap_bing_callback(body), nullptr, false);
    if (!doc.is_object()) return out;
    auto as = doc.find("AS");
    if (as == doc.end() || !as->is_object()) return out;
    auto results = as->find("Results");
    if (results == as->end() || !results->is_array()) return out;
    for (const auto& result : *results) {
        // A malformed group or entry is passed over alone; the others still count.
        if (!result.is_object()) continue;
        auto suggests = result.find("Suggests");
        if (suggests == result.end() || !suggests->is_array()) continue;
        for (const auto& suggestion : *suggests) {
            if (!suggestion.is_object()) continue;
            auto txt = suggestion.find("Txt");
            if (txt != suggestion.end() && txt->is_string()) out.push_back({txt->get<std::string>(), "bing"});
        }
    }
    return out;
}

Result<std::vector<KeywordSuggestion>> get_keyword_suggestions(std::string keyword, std::string language,
                                                               std::string region) {
    auto client = net::Client::build({.user_agent = std::string(kUserAgent), .timeout = kTimeout});
    if (!client) return fail(fmt::format("Failed to build client: {}", client.error()));
    const SuggestionLocale codes = suggestion_locale(language, region);

    std::vector<KeywordSuggestion> suggestions;
    if (auto body = fetch_text(*client, {.url = google_suggest_url(codes, keyword)}))
        suggestions = parse_google_suggestions(*body);

    // Only after Google has answered: the two services are never asked at the same time.
    net::Request bing{.url = bing_suggest_url(codes, keyword),
                      .headers = {{"Accept", "application/json, text/javascript, */*; q=0.01"},
                                  {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
                                  {"Connection", "keep-alive"},
                                  {"Referer", std::string(kBingHomePage)}}};
    if (auto body = fetch_text(*client, std::move(bing))) {
        auto more = parse_bing_suggestions(*body);
        // Nothing is deduplicated: a phrase sent by both services appears twice, told apart by its
        // source.
        suggestions.insert(suggestions.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return suggestions;
}

}  // namespace tessaloom::commands
