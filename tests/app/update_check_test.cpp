// The update check against a fake update service on loopback, and its rule tables.
#include "app/update_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "app/app_config.hpp"
#include "support/http_server.hpp"

using namespace tessaloom;
using namespace tessaloom::app;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using namespace std::chrono_literals;

namespace {

// The tests compare the whole error with these texts, so a change of wording in the program has to
// be made here too.
constexpr std::string_view kNetworkFailure = "Network request failed, please check your connection and retry";
constexpr std::string_view kParseFailure = "Failed to parse server response";

/// The update service as a deployment would run it, answering /version/latest with whatever the
/// test sets; requests are recorded by the server.
class FakeUpdateService {
public:
    explicit FakeUpdateService(std::string prefix = "/api") : prefix_(std::move(prefix)) {
        // The handler reads reply_ when a request arrives, so a test can change the answer after
        // the route is set. It captures this, so the object must stay where it was built. The
        // reply is copied out while the mutex is still held, which keeps answer() from changing it
        // halfway.
        server_.route(prefix_ + "/version/latest", [this](const HttpRequest&) {
            std::lock_guard lock(mutex_);
            return reply_;
        });
    }
    void answer(HttpResponse reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    void answer_json(std::string body) { answer(HttpResponse::json(std::move(body))); }
    // Includes the prefix, so that adding /version/latest to this address gives exactly the route
    // set in the constructor.
    std::string base() const { return server_.origin() + prefix_; }
    HttpServer& server() { return server_; }

private:
    HttpServer server_;
    std::string prefix_;
    std::mutex mutex_;
    // Served until a test sets an answer; the test of the query relies on it, as it looks only at
    // the request.
    HttpResponse reply_ = HttpResponse::json("{}");
};

// The limit of 400 ms is well below the 2 s delays of the slow replies, so those cases end in a
// timeout, and the whole table still runs quickly.
net::Client quick_client() {
    return *net::Client::build({.connect_timeout = 300ms, .timeout = 400ms});
}

UpdateCheckResult check(FakeUpdateService& service, std::string_view installed = "1.0.0") {
    UpdateSettings settings{service.base(), "quorvane", "stable"};
    return run_update_check(quick_client(), settings, installed);
}

json as_json(const UpdateCheckResult& r) { return json(r); }

// The result when nothing is offered: only the installed version is set. Comparing with it also
// shows that all other fields kept their defaults.
UpdateCheckResult none(std::string_view current = "1.0.0") {
    UpdateCheckResult r;
    r.current_version = std::string(current);
    return r;
}

UpdateCheckResult failure(std::string text) {
    UpdateCheckResult r = none();
    r.error = std::move(text);
    return r;
}

// Sets variables for the life of the object, or unsets those given as nullptr, and then restores
// them. The environment belongs to the whole process, so without this a test's settings would
// reach the tests after it.
class ScopedEnv {
public:
    explicit ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto [name, value] : vars) {
            const char* old = std::getenv(name);
            // The old value is copied before setenv can invalidate the pointer. nullopt records
            // that the variable was unset, so the destructor removes it instead of leaving it
            // empty.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // Restores in the order of the list, so a name may be given only once: a second entry
        // would have saved the value already changed, and would put that back last.
        for (auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }

private:
    // The names are kept as pointers and not copied, so they must outlive the object; string
    // literals do.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(UpdateCheck, FakeServiceOutcomes) {
    FakeUpdateService service;
    // Puts another status on a prepared reply, so that an error status can come with a JSON body.
    auto at = [](int status, HttpResponse r) {
        r.status = status;
        return r;
    };
    struct Case {
        const char* what;
        HttpResponse reply;
        bool has_update;
        std::optional<std::string> latest;
        std::optional<std::string> error;
    };
    // The two slow replies fail differently. If the head is late, no status has arrived and the
    // result is a network failure; if only the body is late, the service did answer and the result
    // is a parse failure.
    HttpResponse slow_head = HttpResponse::json(R"({"version":"9.0.0"})");
    slow_head.delay = 2s;
    HttpResponse slow_body = HttpResponse::json(R"({"version":"9.0.0"})");
    slow_body.body_delay = 2s;
    // For an error status the message comes from the reply if possible, trimmed. The field error
    // comes before message and msg, and a null there is skipped: {"error":null,"msg":"gateway"}
    // gives gateway. A number or blank text in error ends the search, so the later field is not
    // shown and a general text with the status is used. A valid JSON array is no parse failure,
    // only a reply without an offer.
    const Case cases[] = {
        {"newer", HttpResponse::json(R"({"version":"1.0.10"})"), true, "1.0.10", std::nullopt},
        {"same", HttpResponse::json(R"({"version":"1.0.0"})"), false, std::nullopt, std::nullopt},
        {"older", HttpResponse::json(R"({"version":"0.9.99"})"), false, std::nullopt, std::nullopt},
        {"pre-release of the next version", HttpResponse::json(R"({"version":"v1.1.0-beta.1"})"), true,
         "v1.1.0-beta.1", std::nullopt},
        {"pre-release of the installed version counts its number", HttpResponse::json(R"({"version":"1.0.0-rc1"})"),
         true, "1.0.0-rc1", std::nullopt},
        {"malformed JSON", HttpResponse::json(R"({"version":"2.0.0",)"), false, std::nullopt, std::string(kParseFailure)},
        {"empty body", HttpResponse::json(""), false, std::nullopt, std::string(kParseFailure)},
        {"JSON array", HttpResponse::json("[1,2]"), false, std::nullopt, std::nullopt},
        {"head too late", slow_head, false, std::nullopt, std::string(kNetworkFailure)},
        {"body too late", slow_body, false, std::nullopt, std::string(kParseFailure)},
        {"503 with a message", at(503, HttpResponse::json(R"({"message":"  down for upgrade  "})")), false,
         std::nullopt, "down for upgrade"},
        {"429 without message", HttpResponse::status_only(429, "slow down"), false, std::nullopt,
         "Too many attempts, please try again later"},
        {"500 with a number first", at(500, HttpResponse::json(R"({"error":5,"message":"hidden"})")), false,
         std::nullopt, "The update service answered with an error (HTTP 500)"},
        {"404 with msg after a blank error", at(404, HttpResponse::json(R"({"error":"  ","msg":"x"})")), false,
         std::nullopt, "The update service answered with an error (HTTP 404)"},
        {"502 with a null error then msg", at(502, HttpResponse::json(R"({"error":null,"msg":"gateway"})")), false,
         std::nullopt, "gateway"},
        {"301 to nowhere", at(301, HttpResponse::json(R"({"version":"9"})")), false, std::nullopt,
         "The update service answered with an error (HTTP 301)"},
    };
    for (const Case& c : cases) {
        service.answer(c.reply);
        ::testing::internal::CaptureStderr();
        UpdateCheckResult r = check(service);
        // The capture has to end inside each pass, since the test library allows only one stderr
        // capture at a time. It covers just the check, so err holds this case's output alone.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.has_update, c.has_update) << c.what;
        EXPECT_EQ(r.latest_version, c.latest) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.current_version, "1.0.0") << c.what;
        // A failed check logs exactly one line and any other check logs nothing; finding no update
        // is not a failure.
        EXPECT_EQ(err, c.error ? "[update] check_update failed: " + *c.error + "\n" : "") << c.what;
        if (c.error) {
            // Comparing the whole result shows that no part of an offer comes along with an error.
            EXPECT_EQ(r, failure(*c.error)) << c.what;
        }
    }
}

TEST(UpdateCheck, ForcedUpdateAnswersEveryField) {
    FakeUpdateService service;
    // The reply mixes the rules: the version is trimmed but the title keeps its blanks, the number
    // 1 counts as a set flag, the id 7 becomes a download address, and the unknown field extra is
    // ignored.
    service.answer_json(R"({"version":" 2.1.0 ","force_update":1,"id":7,"title":"  Big release ",
        "changelog":"- faster\n- safer","file_size":"48.2 MB","published_at":"2025-01-02","extra":[1]})");
    UpdateCheckResult r = check(service);
    // Comparing the text also fixes the key names, their order, and that a missing error is
    // written as null instead of being left out.
    EXPECT_EQ(as_json(r).dump(),
              R"({"currentVersion":"1.0.0","hasUpdate":true,"forceUpdate":true,"latestVersion":"2.1.0",)"
              R"("title":"  Big release ","changelog":"- faster\n- safer","downloadUrl":")" +
                  service.base() +
                  R"(/version/download/7","fileSize":"48.2 MB","publishedAt":"2025-01-02","error":null})");
}

TEST(UpdateCheck, SendsOneBareGetWithTheEncodedQuery) {
    FakeUpdateService service("/u/v2");
    // These values need encoding: the blank becomes %20, the slash %2F, and é its two UTF-8 bytes,
    // %C3%A9. The slashes of the base path stay as they are.
    UpdateSettings settings{service.base(), "quorvane pro", "beta/é"};
    (void)run_update_check(quick_client(), settings, "1.0.0");
    // Makes reading the first request below valid, and shows that the check sends no second one.
    ASSERT_EQ(service.server().request_count(), 1u);
    HttpRequest req = service.server().requests()[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/u/v2/version/latest?name=quorvane%20pro&current=1.0.0&channel=beta%2F%C3%A9");
    EXPECT_FALSE(req.has_header("User-Agent"));
    EXPECT_FALSE(req.has_header("Authorization"));
    EXPECT_TRUE(req.body.empty());
}

TEST(UpdateCheck, UnreachableOrUnsetServiceIsANetworkFailure) {
    ::testing::internal::CaptureStderr();
    // Nothing listens on this port, so the connection itself fails.
    const std::string closed = "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port());
    EXPECT_EQ(run_update_check(quick_client(), {closed, "quorvane", "stable"}, "1.0.0"),
              failure(std::string(kNetworkFailure)));
    // An empty base and, below, a scheme other than HTTP give the same result as an unreachable
    // service, so the user sees one message for all three.
    EXPECT_EQ(run_update_check(quick_client(), {"", "quorvane", "stable"}, "1.0.0"),
              failure(std::string(kNetworkFailure)));
    EXPECT_EQ(run_update_check(quick_client(), {"ftp://127.0.0.1", "quorvane", "stable"}, "1.0.0"),
              failure(std::string(kNetworkFailure)));
    (void)::testing::internal::GetCapturedStderr();
}

TEST(UpdateCheck, SettingsComeFromTheEnvironment) {
    struct Case {
        const char* base;
        const char* product;
        const char* channel;
        UpdateSettings expected;
    };
    // nullptr leaves the variable unset. Values are trimmed, U+3000 included, and a product or
    // channel that is then blank falls back to quorvane or stable, as does a product that is not
    // valid UTF-8. The base loses its trailing slashes but has no fallback: it stays empty, which
    // the check reports as a network failure.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {"", "quorvane", "stable"}},
        {" https://u.example/api/// ", "  two words ", "   ", {"https://u.example/api", "two words", "stable"}},
        {"\t", "", "beta", {"", "quorvane", "beta"}},
        {"https://u.example", "\xff\xfe", "\u3000nightly\u3000", {"https://u.example", "quorvane", "nightly"}},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case starts from the real environment and not
        // from the case before it.
        ScopedEnv env{{"UPDATE_API_BASE", c.base}, {"UPDATE_PRODUCT", c.product}, {"UPDATE_CHANNEL", c.channel}};
        UpdateSettings s = update_settings_from_environment();
        EXPECT_EQ(s.base, c.expected.base);
        EXPECT_EQ(s.product, c.expected.product);
        EXPECT_EQ(s.channel, c.expected.channel);
    }
    UpdateSettings s{"https://u.example/api", "two words", "stable"};
    EXPECT_EQ(update_query_url(s, "1.0.0"),
              "https://u.example/api/version/latest?name=two%20words&current=1.0.0&channel=stable");
}

TEST(UpdateCheck, CommandReadsTheEnvironmentAndReportsTheInstalledVersion) {
    FakeUpdateService service;
    service.answer_json(R"({"version":"99.0.0"})");
    // The joined string lasts until the end of this declaration, which is enough because setenv
    // copies the value. Its trailing slash must not show up doubled in the request, and the two
    // unset variables bring in the default product and channel.
    ScopedEnv env{{"UPDATE_API_BASE", (service.base() + "/").c_str()}, {"UPDATE_PRODUCT", nullptr},
                  {"UPDATE_CHANNEL", nullptr}};
    auto r = check_update(platform::AppHandle());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->current_version, kAppVersion);
    EXPECT_TRUE(r->has_update);
    EXPECT_EQ(r->latest_version, "99.0.0");
    ASSERT_EQ(service.server().request_count(), 1u);
    // The version is written out here, while the check above uses kAppVersion, so a new program
    // version needs this line changed too.
    EXPECT_EQ(service.server().requests()[0].target,
              "/api/version/latest?name=quorvane&current=1.0.0&channel=stable");
}

TEST(UpdateRules, Flags) {
    // An integer is true if it is not zero and fits a signed 64-bit value, so 9223372036854775807
    // is true and the next number is not. Fractions are false, even 1.0. Text is true only as 1 or
    // as true in any case, and it is not trimmed.
    const std::pair<const char*, bool> cases[] = {
        {"true", true},      {"1", true},          {"-3", true},        {"9223372036854775807", true},
        {R"("1")", true},    {R"("TRUE")", true},  {R"("tRuE")", true}, {"false", false},
        {"0", false},        {"1.0", false},       {"0.5", false},      {"9223372036854775808", false},
        {R"("0")", false},   {R"(" 1")", false},   {R"("yes")", false}, {R"("true ")", false},
        {R"("")", false},    {"null", false},      {"[1]", false},      {R"({"a":1})", false},
    };
    for (auto [text, expected] : cases) {
        json v = json::parse(text);
        EXPECT_EQ(update_flag(&v), expected) << text;
    }
    // A null pointer stands for a field the reply does not have, and counts as not set.
    EXPECT_FALSE(update_flag(nullptr));
}

TEST(UpdateRules, Versions) {
    using std::strong_ordering;
    const std::tuple<const char*, const char*, strong_ordering> cases[] = {
        {"1.0.10", "1.0.9", strong_ordering::greater},
        {"v1.2", "1.2.0", strong_ordering::equal},
        {"2.0.0-rc1", "2.0.0", strong_ordering::greater},
        {" V3 ", "3", strong_ordering::equal},
        {"vV1.1", "1.1", strong_ordering::equal},
        {"1-2-3", "1.2.3", strong_ordering::equal},
        {"1.2.3-beta", "1.2.3", strong_ordering::equal},
        {"0.9", "1", strong_ordering::less},
        {"", "0.0", strong_ordering::equal},
        {"18446744073709551615", "18446744073709551614", strong_ordering::greater},
        {"18446744073709551616.1", "0.1", strong_ordering::equal},  // too large a run counts as 0
        {"1.0.0.1", "1.0", strong_ordering::greater},
    };
    for (auto [a, b, expected] : cases) {
        EXPECT_TRUE(compare_versions(a, b) == expected) << a << " vs " << b;
        // Comparing 0 with an ordering reverses it, so less becomes greater and equal stays, which
        // is what swapped arguments must give.
        EXPECT_TRUE(compare_versions(b, a) == (0 <=> expected)) << b << " vs " << a;
    }
}

TEST(UpdateRules, OfferAndDownloadAddress) {
    const std::string base = "https://u.example/api";
    struct Case {
        const char* reply;
        bool has_update;
        bool force;
        std::optional<std::string> latest;
        std::optional<std::string> download;
    };
    // An offer needs a newer version, a has_update flag together with a version, or force_update,
    // which is enough without a version and even with an older one. So has_update alone offers
    // nothing, while force_update alone offers an update whose latest version is unset.
    const Case cases[] = {
        {R"({"version":"1.0.10"})", true, false, "1.0.10", std::nullopt},
        {R"({"version":"1.0.0","has_update":"TRUE"})", true, false, "1.0.0", std::nullopt},
        {R"({"has_update":true})", false, false, std::nullopt, std::nullopt},
        {R"({"force_update":1})", true, true, std::nullopt, std::nullopt},
        {R"({"version":"0.1","force_update":"true","id":3})", true, true, "0.1", base + "/version/download/3"},
        {R"({"version":"2","id":7,"download_url":"https://cdn/x.exe"})", true, false, "2", base + "/version/download/7"},
        {R"({"version":"2","id":0,"download_url":"//files/x.exe"})", true, false, "2", base + "/files/x.exe"},
        {R"({"version":"2","id":"7","download_url":"files/x.exe"})", true, false, "2", base + "/files/x.exe"},
        {R"({"version":"2","id":7.5,"download_url":" https://cdn/x.exe "})", true, false, "2", "https://cdn/x.exe"},
        {R"({"version":"2","id":-1,"download_url":"http://cdn/x.exe"})", true, false, "2", "http://cdn/x.exe"},
        {R"({"version":"2","download_url":"HTTPS://cdn/x.exe"})", true, false, "2", base + "/HTTPS://cdn/x.exe"},
        {R"({"version":"2","id":9223372036854775808,"download_url":"   "})", true, false, "2", std::nullopt},
        {R"({"version":"2","id":9223372036854775807})", true, false, "2", base + "/version/download/9223372036854775807"},
        {R"({"version":5})", false, false, std::nullopt, std::nullopt},
        {R"("2.0.0")", false, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        UpdateCheckResult r = evaluate_update_reply(json::parse(c.reply), base, "1.0.0");
        EXPECT_EQ(r.has_update, c.has_update) << c.reply;
        EXPECT_EQ(r.force_update, c.force) << c.reply;
        EXPECT_EQ(r.latest_version, c.latest) << c.reply;
        EXPECT_EQ(r.download_url, c.download) << c.reply;
        // Replies of an unexpected shape, such as a bare string or a numeric version, lead to no
        // offer and not to an error.
        EXPECT_EQ(r.error, std::nullopt) << c.reply;
        // Without an offer the result must equal none(), so no field of the reply may be carried
        // over.
        if (!c.has_update) {
            EXPECT_EQ(r, none()) << c.reply;
        }
    }
}

TEST(UpdateRules, TextFieldsOnlyWhenOffered) {
    // The changelog and the file size are numbers here; they are dropped, not turned into text.
    // The title keeps its blanks.
    const char* reply = R"({"version":"3","title":" T ","changelog":7,"file_size":123,"published_at":"now"})";
    UpdateCheckResult r = evaluate_update_reply(json::parse(reply), "https://b", "1.0.0");
    EXPECT_EQ(r.title, " T ");
    EXPECT_EQ(r.changelog, std::nullopt);
    EXPECT_EQ(r.file_size, std::nullopt);
    EXPECT_EQ(r.published_at, "now");
    // Version 3 equals the installed 3.0, so nothing is offered and the same title and date must
    // now stay out of the result.
    EXPECT_EQ(evaluate_update_reply(json::parse(reply), "https://b", "3.0"), none("3.0"));
}
