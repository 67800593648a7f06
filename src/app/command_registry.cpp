// The registry: every command of the program, named once, with its kind and parameters in order.
// A new command is one line here; its body lives with its group (src/app for the shell's own,
// src/commands/<group>.cpp for the others).
//
// Only commands that neither touch the database or a file nor wait on a lock a crawl holds run on
// the window's thread: the window does not repaint while one runs, and during a crawl the database
// and the crawl's locks can keep a command waiting for seconds. The interface awaits every
// command alike, so the kind changes only which thread runs it.
#include <algorithm>

#include "app/dispatcher.hpp"
#include "app/fetch_and_save.hpp"
#include "app/shell_commands.hpp"
#include "app/update_check.hpp"
#include "commands/analysis.hpp"
#include "commands/dominant_urls.hpp"
#include "commands/chat.hpp"
#include "commands/gsc.hpp"
#include "commands/history.hpp"
#include "commands/image_proxy.hpp"
#include "commands/keywords.hpp"
#include "commands/linkdb.hpp"
#include "commands/manual_capture.hpp"
#include "commands/serpapi.hpp"
#include "commands/suggestions.hpp"
#include "commands/performance.hpp"
#include "commands/posts.hpp"
#include "commands/rank.hpp"
#include "commands/wp.hpp"
#include "commands/tracking.hpp"
#include "database/db_state.hpp"
#include "commands/crawl.hpp"

namespace tessaloom::app {
namespace {

using enum CommandKind;

constexpr CommandEntry kCommands[] = {
    {"add_tracked_keywords", async,
     &glue<&commands::add_tracked_keywords, StateParam<database::DbState>, Required<"keywords", std::vector<std::string>>,
           Required<"engine", std::string>, Required<"targetDomain", std::string>, Required<"frequency", std::string>,
           Optional<"locale", std::string>>},
    {"analyze_keyword_in_page", sync,
     &glue<&commands::analyze_keyword_in_page, Required<"html", std::string>, Required<"keyword", std::string>,
           Optional<"url", std::string>>},
    {"analyze_keywords", sync,
     &glue<&commands::analyze_keywords, Required<"htmlList", std::vector<std::string>>,
           Optional<"minCount", std::uint64_t>>},
    {"analyze_page", sync,
     &glue<&commands::analyze_page, Required<"html", std::string>, Required<"url", std::string>,
           Optional<"locale", std::string>>},
    {"base64_encode", sync, &glue<&base64_encode_command, Required<"data", std::string>>},
    {"cancel_crawl", ordered, &glue<&commands::cancel_crawl, ArrivalParam>},
    {"capture_manual_html", async, &glue<&commands::capture_manual_html, AppParam, Optional<"locale", std::string>>},
    {"chat_completion", async,
     &glue<&commands::chat_completion, Required<"baseUrl", std::string>, Optional<"apiKey", std::string>,
           Required<"model", std::string>, Required<"messages", std::vector<commands::ChatMessage>>,
           Optional<"temperature", float>, Optional<"locale", std::string>>},
    {"check_update", async, &glue<&check_update, AppParam>},
    {"clear_crawl_history", async, &glue<&commands::clear_crawl_history, StateParam<database::DbState>, Optional<"locale", std::string>>},
    {"clear_wp_posts", async,
     &glue<&commands::clear_wp_posts, StateParam<database::DbState>, Optional<"locale", std::string>>},
    {"close_manual_capture", async,
     &glue<&commands::close_manual_capture, AppParam, Optional<"locale", std::string>>},
    {"crawl_url", async,
     &glue<&commands::crawl_url, AppParam, StateParam<database::DbState>, Fields<crawl::CrawlArgs>, ArrivalParam>},
    {"delete_crawl_task", async,
     &glue<&commands::delete_crawl_task, StateParam<database::DbState>, Required<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"delete_wp_post", async,
     &glue<&commands::delete_wp_post, StateParam<database::DbState>, Required<"postId", std::int64_t>, Optional<"locale", std::string>>},
    {"detect_duplicates", async,
     &glue<&commands::detect_duplicates, Required<"taskId", std::int64_t>, Optional<"maxDistance", std::uint32_t>,
           StateParam<database::DbState>, Optional<"locale", std::string>>},
    {"extract_keywords", sync,
     &glue<&commands::extract_keywords, Required<"html", std::string>, Optional<"maxKeywords", std::uint64_t>>},
    {"fetch_text", async, &glue<&fetch_text, Required<"url", std::string>, Optional<"locale", std::string>>},
    {"finish_manual_capture", async,
     &glue<&commands::finish_manual_capture, AppParam, Required<"skipSeo", bool>, Optional<"locale", std::string>>},
    {"get_backlinks_list", async,
     &glue<&commands::get_backlinks_list, StateParam<database::DbState>, Required<"taskId", std::int64_t>,
           Optional<"limit", std::int64_t>, Optional<"locale", std::string>>},
    {"get_crawl_history", async, &glue<&commands::get_crawl_history, StateParam<database::DbState>, Optional<"locale", std::string>>},
    {"get_crawl_task_link_count", async,
     &glue<&commands::get_crawl_task_link_count, StateParam<database::DbState>, Required<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"get_crawl_task_pages", async,
     &glue<&commands::get_crawl_task_pages, StateParam<database::DbState>, Required<"taskId", std::int64_t>,
           Optional<"graph", bool>, Optional<"locale", std::string>>},
    {"get_crawl_task_pages_paged", async,
     &glue<&commands::get_crawl_task_pages_paged, StateParam<database::DbState>, Required<"taskId", std::int64_t>,
           Required<"offset", std::int64_t>, Required<"limit", std::int64_t>, Optional<"url", std::string>,
           Optional<"audit", bool>, Optional<"lists", bool>, Optional<"locale", std::string>>},
    {"get_crawl_task_summary", async,
     &glue<&commands::get_crawl_task_summary, StateParam<database::DbState>, Required<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"get_dominant_urls", async, &glue<&commands::get_dominant_urls, StateParam<database::DbState>>},
    {"get_keyword_suggestions", async,
     &glue<&commands::get_keyword_suggestions, Required<"keyword", std::string>, Required<"language", std::string>,
           Required<"region", std::string>>},
    {"get_keyword_metrics_list", async,
     &glue<&commands::get_keyword_metrics_list, StateParam<database::DbState>, Optional<"limit", std::int64_t>,
           Optional<"locale", std::string>>},
    {"get_link_db_summary", async,
     &glue<&commands::get_link_db_summary, StateParam<database::DbState>, Required<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"get_page_perf", async,
     &glue<&commands::get_page_perf, StateParam<database::DbState>, Required<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"get_rank_history", async,
     &glue<&commands::get_rank_history, StateParam<database::DbState>, Required<"keywordId", std::int64_t>,
           Required<"days", std::int64_t>, Optional<"locale", std::string>>},
    {"get_tracked_keywords", async,
     &glue<&commands::get_tracked_keywords, StateParam<database::DbState>, Optional<"locale", std::string>>},
    {"get_wp_posts", async, &glue<&commands::get_wp_posts, StateParam<database::DbState>, Optional<"locale", std::string>>},
    {"gsc_oauth_start", async,
     &glue<&commands::gsc_oauth_start, Required<"clientId", std::string>, Required<"clientSecret", std::string>,
           Required<"redirectUri", std::string>, Required<"authUri", std::string>, Required<"tokenUri", std::string>,
           Optional<"locale", std::string>>},
    {"gsc_request", async,
     &glue<&commands::gsc_request, Required<"method", std::string>, Required<"url", std::string>,
           Required<"token", std::string>, Optional<"body", json>, Optional<"locale", std::string>>},
    {"import_sql_file", async,
     &glue<&commands::import_sql_file, StateParam<database::DbState>, Required<"content", std::string>,
           Required<"name", std::string>, Required<"overwrite", bool>, Optional<"locale", std::string>>},
    {"manual_capture_state", sync, &glue<&commands::manual_capture_state, AppParam>},
    {"manual_next_page", async, &glue<&commands::manual_next_page, AppParam, Optional<"locale", std::string>>},
    {"measure_performance", async,
     &glue<&commands::measure_performance, AppParam, StateParam<database::DbState>, Required<"url", std::string>,
           Optional<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"measure_performance_batch", async,
     &glue<&commands::measure_performance_batch, AppParam, StateParam<database::DbState>,
           Required<"urls", std::vector<std::string>>, Optional<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"open_url", sync, &glue<&open_url, Required<"url", std::string>, Optional<"locale", std::string>>},
    {"proxy_images_in_html", async,
     &glue<&commands::proxy_images_in_html, Required<"html", std::string>, Optional<"locale", std::string>>},
    {"push_wp_post", async,
     &glue<&commands::push_wp_post, Required<"siteUrl", std::string>, Required<"username", std::string>,
           Required<"appPassword", std::string>, Required<"title", std::string>,
           Required<"content", std::string>, Optional<"status", std::string>,
           Optional<"categories", std::vector<std::int64_t>>, Optional<"tags", std::vector<std::int64_t>>,
           Optional<"featuredMedia", std::int64_t>, Optional<"excerpt", std::string>, Optional<"slug", std::string>,
           Optional<"featuredImageUrl", std::string>, Optional<"tagNames", std::vector<std::string>>,
           Optional<"locale", std::string>>},
    {"rebuild_link_db", async,
     &glue<&commands::rebuild_link_db, StateParam<database::DbState>, Required<"taskId", std::int64_t>, Optional<"locale", std::string>>},
    {"record_keyword_metrics", async,
     &glue<&commands::record_keyword_metrics, StateParam<database::DbState>,
           Required<"items", std::vector<commands::KeywordMetricItem>>, Optional<"locale", std::string>>},
    {"research_ranks", async,
     &glue<&commands::research_ranks, AppParam, Required<"keyword", std::string>, Required<"engine", std::string>,
           Required<"skipSeo", bool>, Optional<"region", std::string>, Optional<"language", std::string>,
           Optional<"locale", std::string>>},
    {"remove_tracked_keyword", async,
     &glue<&commands::remove_tracked_keyword, StateParam<database::DbState>, Required<"id", std::int64_t>,
           Optional<"locale", std::string>>},
    {"restart_app", sync, &glue<&restart_app, AppParam>},
    {"run_rank_check", async,
     &glue<&commands::run_rank_check, AppParam, StateParam<database::DbState>, Required<"ids", std::vector<std::int64_t>>,
           Optional<"locale", std::string>>},
    {"save_file", async,
     &glue<&save_file, Required<"path", std::string>, Required<"content", std::string>,
           Optional<"encoding", std::string>, Optional<"locale", std::string>>},
    {"save_dominant_urls", async,
     &glue<&commands::save_dominant_urls, StateParam<database::DbState>, Required<"urls", std::vector<std::string>>,
           Optional<"locale", std::string>>},
    {"save_manual_rank", async,
     &glue<&commands::save_manual_rank, StateParam<database::DbState>, Required<"keywordId", std::int64_t>,
           Required<"position", std::int64_t>, Required<"rankingUrl", std::string>, Required<"title", std::string>,
           Optional<"locale", std::string>>},
    {"serpapi_request", async,
     &glue<&commands::serpapi_request, Optional<"path", std::string>, Optional<"params", json>,
           Optional<"apiKey", std::string>, Optional<"timeoutMs", std::uint64_t>, Optional<"locale", std::string>>},
    {"set_crawl_paused", ordered, &glue<&commands::set_crawl_paused, Required<"paused", bool>, ArrivalParam>},
    {"start_manual_capture", async,
     &glue<&commands::start_manual_capture, AppParam, Required<"keyword", std::string>, Required<"engine", std::string>,
           Optional<"region", std::string>, Optional<"language", std::string>, Optional<"locale", std::string>>},
    {"toggle_tracked_keyword", async,
     &glue<&commands::toggle_tracked_keyword, StateParam<database::DbState>, Required<"id", std::int64_t>,
           Required<"active", bool>, Optional<"locale", std::string>>},
    {"update_wp_post", async,
     &glue<&commands::update_wp_post, StateParam<database::DbState>, Required<"postId", std::int64_t>,
           Required<"title", std::string>, Required<"content", std::string>, Optional<"excerpt", std::string>,
           Optional<"slug", std::string>, Optional<"category", std::string>, Optional<"tags", std::string>,
           Optional<"featuredImage", std::string>, Optional<"locale", std::string>>},
    {"upload_wp_featured_image", async,
     &glue<&commands::upload_wp_featured_image, Required<"baseUrl", std::string>, Required<"username", std::string>,
           Required<"password", std::string>, Required<"filePath", std::string>, Optional<"locale", std::string>>},
    {"wp_get_categories", async, &glue<&commands::wp_get_categories, Required<"siteUrl", std::string>, Required<"username", std::string>,
           Required<"appPassword", std::string>, Optional<"locale", std::string>>},
    {"wp_get_remote_posts", async,
     &glue<&commands::wp_get_remote_posts, Required<"siteUrl", std::string>, Required<"username", std::string>,
           Required<"appPassword", std::string>, Optional<"perPage", std::int64_t>,
           Optional<"page", std::int64_t>, Optional<"search", std::string>, Optional<"locale", std::string>>},
    {"wp_get_tags", async, &glue<&commands::wp_get_tags, Required<"siteUrl", std::string>, Required<"username", std::string>,
           Required<"appPassword", std::string>, Optional<"locale", std::string>>},
    {"wp_get_terms", async, &glue<&commands::wp_get_terms, Required<"siteUrl", std::string>, Required<"username", std::string>,
           Required<"appPassword", std::string>, Required<"taxonomy", std::string>, Optional<"locale", std::string>>},
    {"wp_update_remote_post", async,
     &glue<&commands::wp_update_remote_post, Required<"siteUrl", std::string>, Required<"username", std::string>,
           Required<"appPassword", std::string>, Required<"postId", std::int64_t>,
           Optional<"title", std::string>, Optional<"content", std::string>, Optional<"excerpt", std::string>,
           Optional<"slug", std::string>, Optional<"categories", std::vector<std::int64_t>>,
           Optional<"tags", std::vector<std::string>>, Optional<"status", std::string>,
           Optional<"featuredMedia", std::int64_t>, Optional<"featuredImageUrl", std::string>,
           Optional<"locale", std::string>>},
    {"wp_verify_connection", async, &glue<&commands::wp_verify_connection, Required<"siteUrl", std::string>, Required<"username", std::string>,
           Required<"appPassword", std::string>, Optional<"locale", std::string>>},
};

constexpr std::size_t kCount = std::size(kCommands);

// Sorted by (length, name) at compile time, with the first index of every length.
constexpr auto kByLength = [] {
    std::array<CommandEntry, kCount> sorted{};
    std::copy(std::begin(kCommands), std::end(kCommands), sorted.begin());
    std::sort(sorted.begin(), sorted.end(), [](const CommandEntry& a, const CommandEntry& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return sorted;
}();

constexpr auto kFirstOfLength = [] {
    std::array<std::size_t, kMaxCommandName + 2> first{};
    for (std::size_t len = 0; len < first.size(); ++len) {
        std::size_t i = 0;
        while (i < kCount && kByLength[i].name.size() < len) ++i;
        first[len] = i;
    }
    return first;
}();

constexpr bool names_fit() {
    for (const auto& c : kCommands)
        if (c.name.size() < kMinCommandName || c.name.size() > kMaxCommandName) return false;
    for (std::size_t i = 1; i < kCount; ++i)
        if (kByLength[i].name == kByLength[i - 1].name) return false;
    return true;
}
static_assert(names_fit(), "command names are unique and 8 to 26 bytes long");

}  // namespace

std::span<const CommandEntry> registered_commands() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
    std::size_t len = name.size();
    if (len < kMinCommandName || len > kMaxCommandName) return nullptr;
    for (std::size_t i = kFirstOfLength[len]; i < kFirstOfLength[len + 1]; ++i)
        if (kByLength[i].name == name) return &kByLength[i];
    return nullptr;
}

}  // namespace tessaloom::app
