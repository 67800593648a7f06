// Keyword suggestions against fake Google and Bing services on loopback.
#include <gtest/gtest.h>

#include "commands/rank_command_fixture.hpp"
#include "commands/suggestions.hpp"
#include "net/service_origins.hpp"

namespace {

using namespace qv_test;
using namespace tessaloom::commands;

TEST(SuggestionLocale, ServiceCodesForTheInterfacesWords) {
    struct Case {
        const char *language, *region, *hl, *gl, *mkt;
    };
    const Case cases[] = {
        {"english", "us", "en", "US", "en-US"},    {"english", "uk", "en", "UK", "en-UK"},
        {"english", "china", "en", "CN", "en-CN"}, {"french", "china", "fr", "CN", "fr-FR"},
        {"chinese", "us", "zh-CN", "US", "zh-US"}, {"chinese", "china", "zh-CN", "CN", "zh-CN"},
        {"german", "germany", "de", "DE", "de-DE"}, {"german", "france", "de", "FR", "de-FR"},
        {"English", "US", "en", "US", "en-US"},    {"en", "CN", "en", "US", "en-US"},
    };
    for (const auto& c : cases) {
        const auto codes = suggestion_locale(c.language, c.region);
        EXPECT_EQ(codes.hl, c.hl) << c.language << "/" << c.region;
        EXPECT_EQ(codes.gl, c.gl) << c.language << "/" << c.region;
        EXPECT_EQ(codes.mkt, c.mkt) << c.language << "/" << c.region;
    }
}

std::vector<std::string> texts(const std::vector<tessaloom::KeywordSuggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.keyword);
    return out;
}

TEST(SuggestionReplies, GoogleArrayAndBingCallback) {
    EXPECT_EQ(texts(parse_google_suggestions(R"(["seo",["seo tools","seo 教程",3,null],[],{}])")),
              (std::vector<std::string>{"seo tools", "seo 教程"}));
    for (const char* odd : {"", "{}", R"(["seo"])", R"(["seo","x"])", "<html>"})
        EXPECT_TRUE(parse_google_suggestions(odd).empty()) << odd;

    const std::string wrapped =
        R"( if(typeof window.bing.sug === 'function') window.bing.sug({"AS":{"Results":[{"Suggests":[{"Txt":"a"},{"Txt":""},{"Txt":5},{}]},{"Suggests":[{"Txt":"b"}]},{"Type":"x"}]}} /* pageview */); )";
    EXPECT_EQ(unwrap_bing_callback(wrapped).substr(0, 6), R"({"AS":)");
    EXPECT_EQ(texts(parse_bing_suggestions(wrapped)), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(texts(parse_bing_suggestions(R"(window.bing.sug({"AS":{"Results":[{"Suggests":[{"Txt":"c"}]}]}}))")),
              (std::vector<std::string>{"c"}));
    // Brackets, comment marks, escaped quotes and braces inside suggestions are text, not wrapper.
    EXPECT_EQ(texts(parse_bing_suggestions(
                  R"js(if(typeof window.bing.sug == 'function') window.bing.sug({"AS":{"Query":"f(","Results":[{"Suggests":[{"Txt":"f(x)"},{"Txt":"a /* b */ c)"},{"Txt":"say \"}{\""}]}]}} /* pageview_candidate */);)js")),
              (std::vector<std::string>{"f(x)", "a /* b */ c)", "say \"}{\""}));
    // A reply that is the bare object, or one cut short, or none at all.
    EXPECT_EQ(texts(parse_bing_suggestions(R"({"AS":{"Results":[{"Suggests":[{"Txt":"bare"}]}]}})")),
              (std::vector<std::string>{"bare"}));
    for (const char* odd : {"", "window.bing.sug(", R"(window.bing.sug({"AS":{"Results":[)", "<html></html>"})
        EXPECT_TRUE(parse_bing_suggestions(odd).empty()) << odd;
}

struct Suggestions : RankCommands {
    HttpServer google, bing;
    Suggestions() {
        tessaloom::net::set_service_origin_for_tests(kGoogleSuggestService.name, google.origin());
        tessaloom::net::set_service_origin_for_tests(kBingSuggestService.name, bing.origin());
    }
    ~Suggestions() override {
        tessaloom::net::set_service_origin_for_tests(kGoogleSuggestService.name, "");
        tessaloom::net::set_service_origin_for_tests(kBingSuggestService.name, "");
    }
};

TEST_F(Suggestions, GoogleFirstThenBingAsTheServicesSentThem) {
    google.route("/complete/search", [](const HttpRequest&) {
        return HttpResponse::text(R"(["seo tips",["seo tips 2024","both"]])", "application/json; charset=UTF-8");
    });
    bing.route("/qsonhs.aspx", [](const HttpRequest&) {
        return HttpResponse::text(R"(window.bing.sug({"AS":{"Results":[{"Suggests":[{"Txt":"both"},{"Txt":"both"}]}]}});)",
                                  "text/javascript");
    });
    const json answer = call_ok(app, "get_keyword_suggestions", {{"keyword", " seo tips"}, {"language", "english"}, {"region", "uk"}});
    EXPECT_EQ(answer.dump(), R"([{"keyword":"seo tips 2024","source":"google"},{"keyword":"both","source":"google"},)"
                             R"({"keyword":"both","source":"bing"},{"keyword":"both","source":"bing"}])");

    const auto g = google.requests().at(0);
    EXPECT_EQ(g.query, "client=chrome&hl=en&gl=UK&q=%20seo%20tips");
    EXPECT_EQ(g.header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
    const auto b = bing.requests().at(0);
    EXPECT_EQ(b.query, "type=cb&cb=window.bing.sug&setLang=en&mkt=en-UK&q=%20seo%20tips");
    EXPECT_EQ(b.header("Accept"), "application/json, text/javascript, */*; q=0.01");
    EXPECT_EQ(b.header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
    EXPECT_EQ(b.header("Referer"), "https://www.bing.com/");
}

TEST_F(Suggestions, AFailingServiceContributesNothing) {
    google.route("/complete/search", [](const HttpRequest&) { return HttpResponse::status_only(500, "oops"); });
    bing.route("/qsonhs.aspx", [](const HttpRequest&) {
        return HttpResponse::text(R"(window.bing.sug({"AS":{"Results":[{"Suggests":[{"Txt":"只有必应"}]}]}});)");
    });
    EXPECT_EQ(call_ok(app, "get_keyword_suggestions", {{"keyword", "x"}, {"language", "chinese"}, {"region", "china"}}).dump(),
              R"([{"keyword":"只有必应","source":"bing"}])");
    EXPECT_EQ(bing.requests().at(0).query, "type=cb&cb=window.bing.sug&setLang=zh-CN&mkt=zh-CN&q=x");

    google.stop();
    bing.stop();
    EXPECT_EQ(call_ok(app, "get_keyword_suggestions", {{"keyword", "x"}, {"language", "french"}, {"region", "france"}}).dump(),
              "[]");
    EXPECT_NE(call_error(app, "get_keyword_suggestions", {{"keyword", "x"}, {"language", "french"}}).find("missing required key region"),
              std::string::npos);
}

}  // namespace
