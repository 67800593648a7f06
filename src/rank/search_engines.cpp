/*
 * Builds what a search request needs: the engine's name, the address of the results page and a
 * configured HTTP client. An engine other than exactly "bing" is treated as Google, both in the
 * name and in the address. The two client builders start from the same options and share one build
 * step that words the error; the one for listed pages narrows the options first.
 */
#include "rank/search_engines.hpp"

#include "base/localized.hpp"

#include <chrono>

namespace tessaloom::rank {
namespace {

// Codes are matched exactly and in upper case; "US", "de" and an empty region all fall through to
// "en-US".
std::string_view bing_market(std::string_view region) {
    if (region == "DE") return "de-DE";
    if (region == "GB") return "en-GB";
    if (region == "FR") return "fr-FR";
    if (region == "CN") return "zh-CN";
    return "en-US";
}

}  // namespace

std::string engine_name(std::string_view engine) { return engine == "bing" ? "bing" : "google"; }

std::string build_search_url(std::string_view engine, std::string_view keyword, std::string_view region,
                             std::string_view language) {
    // Only the keyword is encoded, so a space or "&" in it cannot split the query; region and
    // language must already fit in a URL.
    std::string q = net::percent_encode(keyword);
    std::string url;
    if (engine == "bing") {
        url.append(net::service_origin(kBingSearch)).append("/search?q=").append(q).append("&count=30&setlang=").append(language);
        url.append("&mkt=").append(bing_market(region));
    } else {
        url.append(net::service_origin(kGoogleSearch)).append("/search?q=").append(q).append("&num=30&hl=").append(language);
        url.append("&gl=").append(region).append("&udm=14");
    }
    return url;
}

std::string accept_language(std::string_view language) {
    // Without a hyphen `find` gives npos and `substr` keeps the whole tag: "fr" gives
    // "fr,fr;q=0.9,en;q=0.8".
    std::string_view primary = language.substr(0, language.find('-'));
    std::string out(language);
    out.append(",").append(primary).append(";q=0.9,en;q=0.8");
    return out;
}

namespace {

// Both builders start here, so a change affects search pages and result pages alike.
net::ClientOptions serp_client_options(std::string_view user_agent, std::string_view language) {
    net::ClientOptions options;
    options.user_agent = std::string(user_agent);
    options.default_headers = {
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
        {"Accept-Language", accept_language(language)},
        {"Cache-Control", "no-cache"},
    };
    options.timeout = std::chrono::seconds(25);
    options.follow_redirects = true;
    options.max_redirects = 5;
    return options;
}

Result<net::Client> build_client(net::ClientOptions options, std::string_view locale) {
    auto client = net::Client::build(std::move(options));
    if (!client)
        return fail(pick_localized(locale, "创建 HTTP 客户端失败: " + client.error(),
                                   "Could not create the HTTP client: " + client.error()));
    return client;
}

}  // namespace

Result<net::Client> build_serp_client(std::string_view user_agent, std::string_view language, std::string_view locale) {
    return build_client(serp_client_options(user_agent, language), locale);
}

Result<net::Client> build_result_page_client(std::string_view user_agent, std::string_view language,
                                             std::string_view locale) {
    net::ClientOptions options = serp_client_options(user_agent, language);
    // A results page may list any address; only public ones are fetched, and only their head.
    options.public_addresses_only = true;
    options.max_body_bytes = kResultPageBodyCap;
    options.truncate_at_cap = true;
    // The options are moved away here, so each limit has to be set before this line.
    return build_client(std::move(options), locale);
}

}  // namespace tessaloom::rank
