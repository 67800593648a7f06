#include "crawl/static_fetch.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "crawl/crawl_log.hpp"

namespace tessaloom::crawl {

std::string visible_content_type(const net::Response& response) {
    const std::string* value = response.header("content-type");
    if (!value) return {};
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    return *value;
}

Result<ParsedPage> fetch_page_static(const StaticFetch& fetch, const net::Client& client) {
    print_stdout_line(fmt::format("DEBUG: Crawling page: {}", redact_url(fetch.url)));
    auto report = [&](std::string text) {
        print_stdout_line("DEBUG: " + redact_url(text));
        return fail(std::move(text));
    };

    net::Request request{.url = std::string(fetch.url),
                         .user_agent = std::string(fetch.user_agent),
                         .read_body = net::BodyRead::on_success};
    auto response = client.send(request);
    if (!response) return report(fmt::format("Request failed for {}: {}", fetch.url, response.error()));

    std::string content_type = visible_content_type(*response);
    if (!response->success()) {
        ParsedPage bare;
        bare.record.url = response->url;
        bare.record.status_code = static_cast<std::uint16_t>(response->status);
        bare.record.content_type = std::move(content_type);
        return bare;
    }
    auto text = response->text();
    if (!text) return report(fmt::format("Failed to read body for {}: {}", fetch.url, text.error()));
    return parse_page(*text, fetch.url, response->url, static_cast<std::uint16_t>(response->status), content_type,
                      response->headers, fetch.site_root, fetch.site_twin, fetch.locale, fetch.keywords);
}

}  // namespace tessaloom::crawl
