#pragma once
// The arguments of crawl_url as the interface sends them, their one field table, and the
// settings a crawl resolves them into once, before it starts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/fields.hpp"
#include "base/result.hpp"
#include "crawl/crawl_defaults.hpp"

namespace tessaloom::crawl {

/// The arguments of crawl_url (absent members are nullopt).
struct CrawlArgs {
    std::string url;
    std::optional<std::uint64_t> max_depth;
    std::optional<std::uint64_t> max_pages;
    std::optional<std::uint64_t> concurrency;
    std::optional<std::uint64_t> per_host;
    std::optional<std::int64_t> resume_task_id;
    std::optional<bool> use_js_render;
    std::optional<std::string> render_mode;
    std::optional<std::string> locale;
    std::optional<std::vector<std::string>> keywords;

    /// The command's keys in the order they are read: the first one that is missing or of the
    /// wrong type is the call's error.
    static constexpr auto fields() {
        return std::tuple{Field{"url", &CrawlArgs::url},
                          Field{"maxDepth", &CrawlArgs::max_depth},
                          Field{"maxPages", &CrawlArgs::max_pages},
                          Field{"concurrency", &CrawlArgs::concurrency},
                          Field{"perHost", &CrawlArgs::per_host},
                          Field{"resumeTaskId", &CrawlArgs::resume_task_id},
                          Field{"useJsRender", &CrawlArgs::use_js_render},
                          Field{"renderMode", &CrawlArgs::render_mode},
                          Field{"locale", &CrawlArgs::locale},
                          Field{"keywords", &CrawlArgs::keywords}};
    }
};

/// How the pages of a crawl are fetched: "static" plain requests only, "full" every HTML page
/// rendered in a hidden window, "hybrid" (any other text) only pages that came back thin.
enum class RenderMode { static_only, hybrid, full };

/// The mode's name as the interface writes it ("static", "hybrid", "full").
std::string_view render_mode_name(RenderMode mode);

/// The resolved arguments of one crawl; read-only while it runs.
struct CrawlSettings {
    std::string start_url;
    std::optional<std::int64_t> resume_task_id;
    std::uint64_t max_depth = kUnlimited;
    std::uint64_t max_pages = kUnlimited;
    std::size_t concurrency = kDefaultConcurrency;
    std::size_t per_host = kPermitsPerWorker * kDefaultConcurrency;
    bool use_js_render = false;
    RenderMode render_mode = RenderMode::static_only;
    std::string locale{kDefaultLocale};
    std::vector<std::string> keywords;
    std::int64_t task_id = 0;  // set once the crawl has chosen its task
};

/// The start URL as the crawl uses it: trimmed; an "http://" or "https://" scheme in any letter
/// case is kept (written in lower case), anything else gets "https://" in front.
std::string normalize_start_url(std::string_view url);

/// The address a crawl starts from: the normalised start text read as a browser reads it,
/// without fragment; refused, with a text in the crawl's language, when the text names another
/// scheme (ftp:, file:, javascript:, data:), is no valid address (a bad port, no host) or names
/// a non-page file.
Result<std::string> start_address(std::string_view url, std::string_view locale);

/// Resolves the arguments: the start address (its refusal is the error), limits (0 or absent:
/// unlimited), concurrency (absent, 0 or above 200: 5), per-host permits (absent, 0 or above 200:
/// four times the concurrency), render mode (absent: "full" with use_js_render, else "static"),
/// locale and keywords. Nothing else happens: no flag is touched and no task is made.
Result<CrawlSettings> resolve_settings(const CrawlArgs& args);

}  // namespace tessaloom::crawl
