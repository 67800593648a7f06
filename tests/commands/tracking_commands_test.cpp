// The rank tracking commands through the dispatcher, as the rank tracker view calls them.
#include <gtest/gtest.h>

#include <fstream>

#include "base/clock.hpp"
#include "commands/rank_command_fixture.hpp"
#include "rank/search_engines.hpp"

namespace {

using namespace qv_test;

constexpr std::int64_t kNow = 1'700'000'000;

struct TrackingCommands : RankCommands {
    std::int64_t now = kNow;
    TrackingCommands() {
        fs::create_directories(data);  // start-up makes it before any command runs
        tessaloom::set_clock_for_tests([this] { return now; });
    }
    ~TrackingCommands() override { tessaloom::set_clock_for_tests({}); }

    json add(const json& keywords, const char* engine = "google", const char* domain = "example.com",
             const char* frequency = "daily") {
        return call_ok(app, "add_tracked_keywords",
                       {{"keywords", keywords}, {"engine", engine}, {"targetDomain", domain}, {"frequency", frequency}});
    }
    json keyword(std::int64_t id) {
        for (const auto& k : call_ok(app, "get_tracked_keywords"))
            if (k["id"] == id) return k;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
};

TEST_F(TrackingCommands, AddingTrimsSkipsBlanksAndNormalises) {
    const json ids = add({"seo", " ", "seo ", "  排名  "}, "Bing", "  HTTPS://WWW.Example.COM/a/b?x=1 ", "Weekly");
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[1]);  // the same keyword answers its id again
    EXPECT_NE(ids[0], ids[2]);

    const json k = keyword(ids[2].get<std::int64_t>());
    std::vector<std::string> keys;
    for (const auto& [key, value] : k.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "keyword", "engine", "target_domain", "frequency", "next_run_at",
                                              "active", "created_at", "latest_position", "latest_url",
                                              "latest_checked_at", "prev_position", "failures", "last_error_kind",
                                              "last_error", "last_error_at"}));
    EXPECT_EQ(k["keyword"], "排名");
    EXPECT_EQ(k["engine"], "google");  // only "bing" itself means Bing
    EXPECT_EQ(k["target_domain"], "example.com");
    EXPECT_EQ(k["frequency"], "daily");
    EXPECT_EQ(k["next_run_at"], 0);
    EXPECT_EQ(k["active"], true);
    EXPECT_EQ(k["created_at"], std::to_string(kNow));
    EXPECT_EQ(k["latest_position"], -2);
    EXPECT_EQ(k["prev_position"], -2);

    EXPECT_EQ(keyword(add({"b"}, "bing", "x.test", "manual")[0].get<std::int64_t>())["engine"], "bing");
    // A target that normalises to nothing stores nothing.
    EXPECT_EQ(call_error(app, "add_tracked_keywords",
                         {{"keywords", {"new"}}, {"engine", "google"}, {"targetDomain", "  /only/a/path"}, {"frequency", "daily"},
                          {"locale", "zh-CN"}}),
              "目标域名不能为空");
    EXPECT_EQ(call_error(app, "add_tracked_keywords",
                         {{"keywords", {"new"}}, {"engine", "google"}, {"targetDomain", " "}, {"frequency", "daily"}}),
              "The target domain must not be empty");
    EXPECT_EQ(call_ok(app, "get_tracked_keywords").size(), 3u);
    EXPECT_NE(call_error(app, "add_tracked_keywords", {{"keywords", {"x"}}, {"engine", "google"}, {"frequency", "daily"}})
                  .find("missing required key targetDomain"),
              std::string::npos);
}

TEST_F(TrackingCommands, ManualRanksHistoryPausingAndRemoval) {
    const auto id = add({"weekly one"}, "google", "example.com", "weekly")[0].get<std::int64_t>();
    EXPECT_TRUE(call_ok(app, "save_manual_rank",
                        {{"keywordId", id}, {"position", -1}, {"rankingUrl", ""}, {"title", ""}})
                    .is_null());
    now += 100;
    call_ok(app, "save_manual_rank", {{"keywordId", id}, {"position", 4}, {"rankingUrl", "https://example.com/p"}, {"title", ""}});

    json k = keyword(id);
    EXPECT_EQ(k["latest_position"], 4);
    EXPECT_EQ(k["latest_url"], "https://example.com/p");
    EXPECT_EQ(k["prev_position"], -1);
    EXPECT_EQ(k["next_run_at"], now + 604800);

    now += 86400 - 50;  // one day after the first entry, 50 s short of one after the second
    const json recent = call_ok(app, "get_rank_history", {{"keywordId", id}, {"days", 0}});
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["position"], 4);
    const json week = call_ok(app, "get_rank_history", {{"keywordId", id}, {"days", 7}});
    ASSERT_EQ(week.size(), 2u);
    EXPECT_EQ(week[0].dump(), json({{"id", week[0]["id"]}, {"checked_at", kNow}, {"position", -1}, {"ranking_url", ""},
                                    {"title", ""}, {"source", "manual"}, {"serp_top10", "[]"}})
                                  .dump());

    call_ok(app, "toggle_tracked_keyword", {{"id", id}, {"active", false}});
    EXPECT_EQ(keyword(id)["active"], false);
    EXPECT_NE(call_error(app, "toggle_tracked_keyword", {{"id", id}, {"active", 1}}).find("invalid type"), std::string::npos);

    EXPECT_TRUE(call_ok(app, "remove_tracked_keyword", {{"id", id}}).is_null());
    EXPECT_TRUE(call_ok(app, "remove_tracked_keyword", {{"id", 4242}}).is_null());
    EXPECT_EQ(call_ok(app, "get_tracked_keywords").dump(), "[]");
    EXPECT_EQ(call_ok(app, "get_rank_history", {{"keywordId", id}, {"days", 90}}).dump(), "[]");

    // A rank for a keyword that does not exist is refused by the database.
    EXPECT_NE(call_error(app, "save_manual_rank", {{"keywordId", id}, {"position", 1}, {"rankingUrl", ""}, {"title", ""}})
                  .find("FOREIGN KEY"),
              std::string::npos);
    // Only -1 and 1 to 100 are ranks: the "never checked" marker, 0 and places past the last
    // page are refused before the database, in the caller's language.
    const auto other = add({"bounds"}, "google", "example.com", "daily")[0].get<std::int64_t>();
    for (const std::int64_t position : {-2, 0, 101, -100}) {
        EXPECT_EQ(call_error(app, "save_manual_rank",
                             {{"keywordId", other}, {"position", position}, {"rankingUrl", ""}, {"title", ""}, {"locale", "en-US"}}),
                  "The rank must be -1 (not ranked) or a whole number from 1 to 100")
            << position;
    }
    EXPECT_EQ(call_error(app, "save_manual_rank",
                         {{"keywordId", other}, {"position", -2}, {"rankingUrl", ""}, {"title", ""}, {"locale", "zh-CN"}}),
              "排名必须是 -1（未排名）或 1 到 100 之间的整数");
    EXPECT_EQ(keyword(other)["latest_position"], -2);
    EXPECT_EQ(keyword(other)["next_run_at"], 0);
    EXPECT_TRUE(call_ok(app, "save_manual_rank", {{"keywordId", other}, {"position", 100}, {"rankingUrl", ""}, {"title", ""}}).is_null());
    EXPECT_EQ(keyword(other)["latest_position"], 100);
    // A fractional rank never reaches the database.
    EXPECT_NE(call_error(app, "save_manual_rank", {{"keywordId", id}, {"position", 3.5}, {"rankingUrl", ""}, {"title", ""}})
                  .find("invalid type"),
              std::string::npos);
}

TEST_F(TrackingCommands, ARequestedCheckAnswersOneRecordPerId) {
    HttpServer engine;
    engine.route("/search", [](const HttpRequest&) {
        return HttpResponse::html(
            "<html><body><ol id=\"b_results\"><li class=\"b_algo\"><h2><a href=\"https://a.test/\">A</a></h2><p>a</p></li>"
            "<li class=\"b_algo\"><h2><a href=\"https://www.example.com/x\">Ours</a></h2><p>b</p></li></ol></body></html>");
    });
    tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kBingSearch.name, engine.origin());
    tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kGoogleSearch.name, engine.origin());
    const auto id = add({"tracked"}, "bing")[0].get<std::int64_t>();

    EXPECT_EQ(call_ok(app, "run_rank_check", {{"ids", {id}}}).dump(),
              R"([{"keyword_id":)" + std::to_string(id) + R"(,"keyword":"tracked","success":true,"position":2,"error":""}])");
    EXPECT_EQ(call_ok(app, "run_rank_check", {{"ids", json::array()}}).dump(), "[]");
    tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kBingSearch.name, "");
    tessaloom::net::set_service_origin_for_tests(tessaloom::rank::kGoogleSearch.name, "");

    const json k = keyword(id);
    EXPECT_EQ(k["latest_position"], 2);
    EXPECT_EQ(k["next_run_at"], kNow + 86400);
    EXPECT_NE(call_error(app, "run_rank_check", {{"ids", {1.5}}}).find("invalid type"), std::string::npos);
}

TEST_F(TrackingCommands, ADatabaseThatCannotOpenIsReported) {
    std::ofstream(dir / "blocker") << "a file where the data folder should be";
    auto other = std::make_shared<tessaloom::platform::AppCore>();
    other->self = other;
    tessaloom::platform::AppHandle broken{other};
    broken.manage(std::make_shared<tessaloom::database::DbState>((dir / "blocker" / "crawler.db").string()));

    // In the caller's language; English when none is sent.
    EXPECT_EQ(call_error(broken, "get_tracked_keywords", {{"locale", "zh-CN"}}), "数据库未初始化");
    EXPECT_EQ(call_error(broken, "get_tracked_keywords", json::object()), "Database not initialised");
    EXPECT_EQ(call_error(broken, "add_tracked_keywords",
                         {{"keywords", {"a"}}, {"engine", "google"}, {"targetDomain", "a.test"}, {"frequency", "daily"},
                          {"locale", "zh-CN"}}),
              "数据库未初始化");
    EXPECT_EQ(call_error(broken, "get_rank_history", {{"keywordId", 1}, {"days", 1}, {"locale", "en-US"}}),
              "Database not initialised");
    EXPECT_EQ(call_error(broken, "remove_tracked_keyword", {{"id", 1}, {"locale", "zh-CN"}}), "数据库未初始化");
    EXPECT_EQ(call_error(broken, "toggle_tracked_keyword", {{"id", 1}, {"active", true}, {"locale", "en"}}),
              "Database not initialised");
    EXPECT_EQ(call_ok(broken, "run_rank_check", {{"ids", {1}}, {"locale", "en-US"}})[0]["error"], "Keyword not found");
    EXPECT_EQ(call_ok(broken, "run_rank_check", {{"ids", {1}}, {"locale", "zh-CN"}})[0]["error"], "关键词不存在");
}

}  // namespace
