#include "commands/image_proxy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <future>
#include <memory>
#include <optional>

#include "base/localized.hpp"
#include "net/http.hpp"
#include "runtime/pool.hpp"
#include "wp/image_inline.hpp"

namespace tessaloom::commands {
namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
constexpr auto kTimeout = std::chrono::seconds(15);
// An article's images travel to the interface inside one answer and then into the editor, which
// holds the window while it takes them in: each image is bounded, and so is their sum. Reading
// stops at the bound, and an image past it keeps its address.
constexpr std::size_t kMaxImageBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxTotalBytes = 24 * 1024 * 1024;
// Downloads of one call run side by side, this many at a time.
constexpr std::size_t kParallelFetches = 8;

using Pair = std::pair<std::string, std::string>;

// What is left of the call's total: each download takes one image's bound before it starts and
// gives back what it did not use, so the sum of the bodies read never exceeds the total. Only when
// no download is running may one start with less than a whole bound (what is left).
class Budget {
public:
    // The bytes this download may read; 0 when nothing is left.
    std::size_t take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return left_ >= kMaxImageBytes || running_ == 0; });
        const std::size_t n = std::min(kMaxImageBytes, left_);
        left_ -= n;
        if (n > 0) ++running_;
        return n;
    }
    void give_back(std::size_t taken, std::size_t used) {
        {
            std::lock_guard lock(mutex_);
            left_ += taken - std::min(taken, used);
            --running_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t left_ = kMaxTotalBytes;
    std::size_t running_ = 0;
};

// One GET within the budget; the image's type and bytes when the reply is an image whose body
// arrived whole.
std::optional<Pair> fetch_image(const net::Client& client, const std::string& url, Budget& budget) {
    const std::size_t allowed = budget.take();
    if (allowed == 0) return std::nullopt;
    std::optional<Pair> image;
    std::size_t used = 0;
    auto response = client.send({.url = url, .max_body_bytes = allowed});
    if (response) {
        auto type = wp::inline_image_type(*response);
        auto bytes = response->bytes();
        if (type && bytes) {
            used = bytes->size();
            image = Pair{std::move(*type), std::string(*bytes)};
        }
    }
    budget.give_back(allowed, used);
    return image;
}

// Fetches every URL on the shared runtime and answers the outcomes in the order of the URLs.
std::vector<std::optional<Pair>> spawn_image_fetches(const std::vector<std::string>& urls,
                                                     std::shared_ptr<const net::Client> client) {
    struct Shared {
        std::vector<std::string> urls;
        std::vector<std::optional<Pair>> results;
        std::atomic<std::size_t> next{0};
        Budget budget;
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
                shared->results[i] = fetch_image(*client, shared->urls[i], shared->budget);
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

// A token that no article holds by chance: it tells this call's images from any others.
std::string call_token() {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device random;
    return fmt::format("{:08x}{:x}", random(), counter.fetch_add(1));
}

}  // namespace

void to_json(json& j, const ProxiedHtml& p) {
    json pairs = json::array();
    for (const auto& [url, data] : p.url_map) pairs.push_back(json::array({url, data}));
    j = json{{"html", p.html}, {"url_map", std::move(pairs)}};
}

Result<ProxiedHtml> proxy_images_in_html(std::string html, std::optional<std::string> locale) {
    const auto urls = wp::image_sources(html);
    if (urls.empty()) return ProxiedHtml{std::move(html), {}};

    auto client = net::Client::build({.user_agent = kUserAgent, .timeout = kTimeout, .max_body_bytes = kMaxImageBytes});
    if (!client)
        return fail(pick_localized(locale.value_or(std::string(kDefaultLocale)), "创建 HTTP 客户端失败: " + client.error(),
                                   "Failed to create HTTP client: " + client.error()));

    // Each image's data URL carries a marker parameter naming its address's entry, so that the
    // interface turns every image back into its own address, even when two addresses serve the
    // same bytes; the image itself travels once, inside the text.
    const std::string token = call_token();
    ProxiedHtml out;
    std::vector<Pair> sources;
    auto results = spawn_image_fetches(urls, std::make_shared<const net::Client>(std::move(*client)));
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (!results[i]) continue;
        std::string marker = fmt::format("qv-image={}-{}", token, out.url_map.size());
        const auto& [type, bytes] = *results[i];
        sources.emplace_back(urls[i], wp::data_url(type + ";" + marker, bytes));
        out.url_map.emplace_back(urls[i], std::move(marker));
    }
    out.html = sources.empty() ? std::move(html) : wp::rewrite_sources(html, sources);
    return out;
}

}  // namespace tessaloom::commands
