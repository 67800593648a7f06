#include "commands/image_proxy.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "net/http.hpp"
#include "runtime/pool.hpp"
#include "wp/image_inline.hpp"

namespace tessaloom::commands {
namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
constexpr auto kTimeout = std::chrono::seconds(15);
// An article's images travel back to the interface inside one answer: each is bounded, and so is
// their sum; images past the sum keep their address.
constexpr std::size_t kMaxImageBytes = 20 * 1024 * 1024;
constexpr std::size_t kMaxTotalBytes = 100 * 1024 * 1024;
// Downloads of one call run side by side, this many at a time.
constexpr std::size_t kParallelFetches = 16;

using Pair = std::pair<std::string, std::string>;

// One GET; the (URL, data URL) pair when the reply is an image whose body arrived whole.
std::optional<Pair> fetch_image_as_data_url(const net::Client& client, const std::string& url,
                                            std::atomic<std::size_t>& budget_used) {
    auto response = client.send({.url = url});
    if (!response) return std::nullopt;
    auto type = wp::inline_image_type(*response);
    if (!type) return std::nullopt;
    auto bytes = response->bytes();
    if (!bytes) return std::nullopt;
    if (budget_used.fetch_add(bytes->size()) + bytes->size() > kMaxTotalBytes) return std::nullopt;
    return Pair{url, wp::data_url(*type, *bytes)};
}

// Fetches every URL on the shared runtime and answers the outcomes in the order of the URLs.
std::vector<std::optional<Pair>> spawn_image_fetches(const std::vector<std::string>& urls,
                                                     std::shared_ptr<const net::Client> client) {
    struct Shared {
        std::vector<std::string> urls;
        std::vector<std::optional<Pair>> results;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> budget_used{0};
    };
    auto shared = std::make_shared<Shared>();
    shared->urls = urls;
    shared->results.resize(urls.size());

    std::vector<std::future<void>> workers;
    const std::size_t count = std::min(kParallelFetches, urls.size());
    for (std::size_t w = 0; w < count; ++w)
        workers.push_back(runtime::spawn_with_future([shared, client] {
            while (true) {
                const std::size_t i = shared->next.fetch_add(1);
                if (i >= shared->urls.size()) return;
                shared->results[i] = fetch_image_as_data_url(*client, shared->urls[i], shared->budget_used);
            }
        }));
    for (auto& w : workers) {
        try {
            w.get();
        } catch (...) {
            // a failed worker leaves its images without a pair
        }
    }
    return std::move(shared->results);
}

}  // namespace

void to_json(json& j, const ProxiedHtml& p) {
    json pairs = json::array();
    for (const auto& [url, data] : p.url_map) pairs.push_back(json::array({url, data}));
    j = json{{"html", p.html}, {"url_map", std::move(pairs)}};
}

Result<ProxiedHtml> proxy_images_in_html(std::string html) {
    const auto urls = wp::image_sources(html);
    if (urls.empty()) return ProxiedHtml{std::move(html), {}};

    auto client = net::Client::build({.user_agent = kUserAgent, .timeout = kTimeout, .max_body_bytes = kMaxImageBytes});
    if (!client) return fail("创建 HTTP 客户端失败: " + client.error());

    ProxiedHtml out;
    for (auto& result : spawn_image_fetches(urls, std::make_shared<const net::Client>(std::move(*client))))
        if (result) out.url_map.push_back(std::move(*result));
    out.html = out.url_map.empty() ? std::move(html) : wp::rewrite_sources(html, out.url_map);
    return out;
}

}  // namespace tessaloom::commands
