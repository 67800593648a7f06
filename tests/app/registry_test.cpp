// The program's registry against its full command set: every command present, with its kind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "app/dispatcher.hpp"

using tessaloom::app::CommandKind;

namespace {

// The expected table, built once by a lambda that is called on the spot so that the finished map
// can be const. A new command has to be added to one of the lists, and the total of 64 in the
// first test raised with it.
const std::map<std::string, CommandKind> kAllCommands = [] {
    std::map<std::string, CommandKind> m;
    const char* sync[] = {"base64_encode", "open_url", "restart_app", "analyze_keyword_in_page", "analyze_keywords",
                          "analyze_page", "extract_keywords", "manual_capture_state"};
    const char* async[] = {"check_update", "fetch_text", "save_file", "crawl_url", "get_backlinks_list",
                           "get_crawl_history", "get_crawl_task_link_count", "get_crawl_task_pages",
                           "get_crawl_task_pages_paged", "get_crawl_task_summary", "get_keyword_metrics_list",
                           "get_link_db_summary", "get_page_perf", "rebuild_link_db", "record_keyword_metrics",
                           "capture_manual_html", "close_manual_capture", "finish_manual_capture",
                           "get_keyword_suggestions", "manual_next_page", "research_ranks", "run_rank_check",
                           "serpapi_request", "start_manual_capture", "gsc_oauth_start", "gsc_request",
                           "measure_performance", "measure_performance_batch", "chat_completion",
                           "proxy_images_in_html", "push_wp_post", "upload_wp_featured_image", "wp_get_categories",
                           "wp_get_remote_posts", "wp_get_tags", "wp_get_terms", "wp_update_remote_post",
                           "wp_verify_connection"};
    // Answered as before, but off the window's thread: they touch the database or a file, or
    // wait on the crawl; pause, resume and cancel still take effect in the order they were sent.
    const char* ordered[] = {"cancel_crawl", "set_crawl_paused"};
    const char* off_main[] = {"clear_crawl_history", "delete_crawl_task",
                              "detect_duplicates", "add_tracked_keywords", "get_dominant_urls", "get_rank_history",
                              "get_tracked_keywords", "remove_tracked_keyword", "save_dominant_urls",
                              "save_manual_rank", "toggle_tracked_keyword", "clear_wp_posts", "delete_wp_post",
                              "get_wp_posts", "import_sql_file", "update_wp_post"};
    // The lists must not overlap: assignment overwrites, so a name in two of them would take the
    // later kind and the map would shrink. Now 8 sync, 38 async, 16 off_main and 2 ordered names
    // make 64. The off_main names are plain async commands to the registry.
    for (auto n : sync) m[n] = CommandKind::sync;
    for (auto n : async) m[n] = CommandKind::async;
    for (auto n : off_main) m[n] = CommandKind::async;
    for (auto n : ordered) m[n] = CommandKind::ordered;
    return m;
}();

// Commands that touch the database or a file, or wait on the crawl, each with arguments that
// reach no further than its glue.
const char* const kOffMainThread[] = {"set_crawl_paused", "clear_crawl_history", "delete_crawl_task",
                                      "detect_duplicates", "add_tracked_keywords", "get_dominant_urls",
                                      "get_rank_history", "get_tracked_keywords", "remove_tracked_keyword",
                                      "save_dominant_urls", "save_manual_rank", "toggle_tracked_keyword",
                                      "clear_wp_posts", "delete_wp_post", "get_wp_posts", "import_sql_file",
                                      "update_wp_post"};

}  // namespace

TEST(Registry, MatchesTheProgramsCommandSet) {
    // Checks the table itself before it is used, so that a name dropped or listed twice above is
    // not mistaken for a fault of the registry.
    ASSERT_EQ(kAllCommands.size(), 64u);
    std::map<std::string, CommandKind> registered;
    for (const auto& c : tessaloom::app::registered_commands()) {
        auto it = kAllCommands.find(std::string(c.name));
        // This has to end the test, since the next line reads through the iterator.
        ASSERT_NE(it, kAllCommands.end()) << c.name << " is not one of the program's commands";
        EXPECT_EQ(c.kind, it->second) << c.name << " has the wrong kind";
        // Looking a command up by its registered name must lead back to an entry of that name.
        EXPECT_EQ(tessaloom::app::find_command(c.name)->name, c.name);
        registered.emplace(c.name, c.kind);
    }
    std::string missing;
    // The loop above only shows that each registered command is expected; this is the opposite
    // direction. The gaps are collected into one string so that a single failure names them all.
    for (const auto& [name, kind] : kAllCommands)
        if (!registered.contains(name)) missing += " " + name;
    EXPECT_EQ(missing, "") << registered.size() << " of 64 commands registered; missing:" << missing;
}

TEST(Registry, LookupIsExact) {
    EXPECT_NE(tessaloom::app::find_command("open_url"), nullptr);
    // Other case, a blank at either end, one letter less or more, and the empty name must all
    // miss: lookup neither trims nor folds case nor matches prefixes.
    for (const char* name : {"Open_url", "open_url ", " open_url", "open_ur", "open_urll", ""})
        EXPECT_EQ(tessaloom::app::find_command(name), nullptr) << '"' << name << '"';
}

// The window's thread stays free while the database is busy: these commands answer from a task.
TEST(Registry, DatabaseCommandsDoNotRunOnTheCallingThread) {
    // The list holds the 16 off_main names and set_crawl_paused, so a command of the ordered kind
    // must leave the calling thread as well.
    for (const char* name : kOffMainThread) {
        // The callback shares ownership of the promise, so a reply that comes after the wait below
        // has given up still finds it alive.
        auto promise = std::make_shared<std::promise<std::thread::id>>();
        auto answered = promise->get_future();
        // The answer is dropped and only the replying thread is recorded, so an error about the
        // empty arguments serves as well as a result.
        tessaloom::platform::Reply reply(name, [promise](tessaloom::platform::Answer) {
            promise->set_value(std::this_thread::get_id());
        });
        tessaloom::platform::Call call{name, tessaloom::json::object(), reply};
        ASSERT_TRUE(tessaloom::app::invoke_handler(tessaloom::platform::AppHandle(), call)) << name;
        // The wait must succeed before get() is called, because get() has no time limit and would
        // hang the run if no reply came.
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
        EXPECT_NE(answered.get(), std::this_thread::get_id()) << name << " ran on the calling thread";
    }
}
