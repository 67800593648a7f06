// The loopback sign-in end to end: a fake browser follows the consent page's redirect to the
// listener, a fake token endpoint on loopback exchanges the code. Plus the listener's judgement of
// what arrives, and every failure before and after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "gsc/loopback_listener.hpp"
#include "gsc/oauth_signin.hpp"
#include <fmt/format.h>

#include "net/http.hpp"
#include "net/url.hpp"
#include "support/http_server.hpp"

namespace {

using namespace std::chrono_literals;
using tessaloom::json;
using namespace tessaloom::gsc;
using tessaloom::testing::HttpRequest;
using tessaloom::testing::HttpResponse;
using tessaloom::testing::HttpServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sends `request` to 127.0.0.1:port and answers everything the listener wrote back before it
// closed the connection.
std::string send_to_listener(std::uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // No HTTP reply can look like this, so a test comparing the reply shows that the
        // connection itself failed.
        return "<connect failed>";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[1024];
    // Ends when recv gives 0 (the listener closed the connection) or a negative value (an error).
    // The reply carries no length header, so the close is the only sign that it is complete; a
    // peer that kept the connection open would block this loop.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

// The query value of `key` in an address the sign-in built (not decoded).
std::string query_value(const std::string& url, const std::string& key) {
    // The delimiter in front keeps `state` from matching inside a longer name, and the "=" behind
    // keeps `code_challenge` from matching `code_challenge_method`. The first parameter has "?" in
    // front instead of "&", hence the second search.
    auto at = url.find("&" + key + "=");
    if (at == std::string::npos) at = url.find("?" + key + "=");
    if (at == std::string::npos) return "<none>";
    // The 2 covers the delimiter and the "=". In "?a=1&b=22" the key b is found at 4, so its value
    // starts at 4 + 1 + 2 = 7. For the last parameter the find gives npos, and substr cuts the
    // overlong count at the end of the string.
    auto start = at + key.size() + 2;
    return url.substr(start, url.find('&', start) - start);
}

std::uint16_t free_port() { return tessaloom::testing::closed_loopback_port(); }

// A browser that, shown the consent page, follows the redirect with `target(state)`.
struct FakeBrowser {
    // Left empty, the browser is shown the page but never follows the redirect, which is how the
    // tests reach the time-out. The state is passed on as it stood in the address, still encoded.
    std::function<std::string(const std::string& state)> target;
    std::string opened;       // the authorisation address it was given
    std::string reply;        // what the listener answered it
    // Read by the visit thread, so on_listening has to be called before open_browser. It stays 0
    // when the sign-in fails before it listens, and tests check for that.
    std::uint16_t port = 0;   // where the listener listens
    std::thread visit;

    // The callbacks keep a pointer to this object, so it must outlive the sign_in call and must
    // not be copied or moved meanwhile.
    OAuthEnvironment environment(std::chrono::milliseconds wait = 10s) {
        OAuthEnvironment env;
        env.on_listening = [this](std::uint16_t p) { port = p; };
        env.open_browser = [this](const std::string& url) {
            opened = url;
            if (!target) return;
            std::string request = "GET " + target(query_value(url, "state")) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            // send_to_listener blocks until the listener has answered, so the visit gets its own
            // thread and the callback returns at once. The request is captured by value because it
            // is a local of the callback. Assigning over a thread that is still joinable would
            // terminate the program, so one FakeBrowser with a target serves one sign-in.
            visit = std::thread([this, request] { reply = send_to_listener(port, request); });
        };
        env.redirect_wait = wait;
        return env;
    }
    // A failed ASSERT leaves a test before finish() is called, and destroying a joinable thread
    // terminates the program. Joining in the body also makes sure the thread has stopped writing
    // `reply` before the members go away.
    ~FakeBrowser() {
        if (visit.joinable()) visit.join();
    }
    // Only after the join may `reply` be read, since the visit thread writes it. A second call
    // finds nothing to join and gives the same reply.
    std::string finish() {
        if (visit.joinable()) visit.join();
        return reply;
    }
};

// Tests of whole sign-ins. The fake server answers only the token exchange; the consent page is
// never fetched, because FakeBrowser takes what it needs from the address.
struct SignIn : ::testing::Test {
    HttpServer google;
    // The redirect address has to name the port before anything listens on it, so the port is
    // picked first. `redirect` is initialised from it and must stay declared after it; a test that
    // changes `port` later has to rebuild `redirect` too.
    std::uint16_t port = free_port();
    std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/callback";
    std::string token_reply = R"({"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r","scope":"s","token_type":"Bearer"})";
    int token_status = 200;

    void SetUp() override {
        // The handler reads the two members when a request arrives, so a test can change the reply
        // between two sign-ins without a new route.
        google.route("/token", [this](const HttpRequest&) {
            HttpResponse r = HttpResponse::json(token_reply);
            r.status = token_status;
            return r;
        });
    }
    // Built anew on each call, so it picks up the current `redirect`. The "/+" in the secret are
    // characters that form encoding must escape, which the exchange test checks.
    OAuthRequest request(std::string locale = "en-US") {
        return {.client_id = "123-abc.apps.example.com",
                .client_secret = "s3cr3t/+",
                .redirect_uri = redirect,
                .auth_uri = google.url("/o/oauth2/auth"),
                .token_uri = google.url("/token"),
                .locale = std::move(locale)};
    }
};

TEST_F(SignIn, TheRedirectsCodeIsExchangedAndTheTokenReplyAnsweredUnchanged) {
    // The code is sent encoded: "4%2F0Ab+x" stands for "4/0Ab x", with "+" as a space. The
    // exchange below must carry it as "4%2F0Ab%20x", so passing the raw text through would fail.
    FakeBrowser browser{.target = [](const std::string& state) { return "/callback?state=" + state + "&code=4%2F0Ab+x&scope=X"; }};
    auto answer = sign_in(request(), browser.environment());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), token_reply);

    // The consent page's address.
    const std::string& url = browser.opened;
    EXPECT_THAT(url, StartsWith(google.url("/o/oauth2/auth") + "?client_id=123-abc.apps.example.com&redirect_uri="));
    EXPECT_EQ(query_value(url, "redirect_uri"), "http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "%2Fcallback");
    EXPECT_EQ(query_value(url, "response_type"), "code");
    EXPECT_EQ(query_value(url, "scope"), "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fwebmasters.readonly");
    EXPECT_THAT(url, ::testing::EndsWith("&access_type=offline&prompt=consent"));
    // MatchesRegex covers the whole value: exactly 32 lower-case hex digits, enough for 128 bits.
    EXPECT_THAT(query_value(url, "state"), ::testing::MatchesRegex("[0-9a-f]{32}"));
    EXPECT_EQ(query_value(url, "code_challenge_method"), "S256");

    // The browser saw the fixed success page, 175 bytes with no length header.
    std::string reply = browser.finish();
    EXPECT_EQ(reply, redirect_success_reply());
    EXPECT_EQ(reply.size(), 175u);
    EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html>"));

    // The decoded code is encoded again in the exchange.
    ASSERT_EQ(google.request_count(), 1u);
    const auto exchange = google.requests()[0];
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
    // The body has the form of a query without its "?", so one is put in front for query_value.
    // The verifier is new on every run and can only be read back from the body; the comparison
    // below therefore checks everything around it, and the checks after that cover the verifier
    // itself.
    const std::string verifier = query_value("?" + exchange.body, "code_verifier");
    EXPECT_EQ(exchange.body, "client_id=123-abc.apps.example.com&client_secret=s3cr3t%2F%2B&code=4%2F0Ab%20x"
                             "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                 std::to_string(port) + "%2Fcallback&code_verifier=" + verifier);
    // The consent page saw only the verifier's hash; only the token endpoint sees the verifier.
    EXPECT_THAT(verifier, ::testing::MatchesRegex("[A-Za-z0-9_-]{43}"));
    // Ties the two halves of the sign-in together: the challenge in the consent address must be
    // derived from the very verifier sent in the exchange.
    EXPECT_EQ(query_value(url, "code_challenge"), pkce_challenge(verifier));
    EXPECT_EQ(url.find(verifier), std::string::npos);
}

TEST(Pkce, TheChallengeIsTheVerifiersSha256InBase64Url) {
    // RFC 7636, appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Fixed or reused values would pass the shape checks of the sign-in test, so two fresh ones
    // are compared here.
    EXPECT_NE(new_pkce().verifier, new_pkce().verifier);
    EXPECT_NE(*new_oauth_state(), *new_oauth_state());
}

// A connection of a test browser to the listener.
struct BrowserConnection {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Googletest's fatal assertions cannot be used in a constructor, so a failed connect is
    // recorded with EXPECT and the test goes on.
    explicit BrowserConnection(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // The connection stays open as long as the object lives, which is how tests hold idle
    // connections. A copy would close the same descriptor twice, so the objects are kept in place
    // or behind a unique_ptr.
    ~BrowserConnection() { ::close(fd); }
    void send(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Everything the listener wrote before it closed the connection.
    std::string reply() {
        std::string text;
        char buffer[1024];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
};

struct Listener : ::testing::Test {
    // Port 0 lets the system pick a free port; tests ask listener.port() for it.
    LoopbackListener listener = *LoopbackListener::bind("127.0.0.1", 0);
    // Waits for a redirect with the state "S" on another thread, so that the test itself can play
    // the browsers. The whole wait may take 10 s, a single connection `request_time`. The future
    // of std::async blocks in its destructor, so a test that fails early still waits for
    // take_redirect to return.
    std::future<LoopbackListener::Redirect> wait(std::chrono::milliseconds request_time = 5s) {
        return std::async(std::launch::async, [this, request_time] {
            return listener.take_redirect("S", std::chrono::steady_clock::now() + 10s, request_time);
        });
    }
};

TEST_F(Listener, PreConnectsStrangersAndSplitLinesDoNotEndTheSignIn) {
    auto redirect = wait();
    BrowserConnection preconnect(listener.port());  // opened by the browser, never used

    const std::string not_ours = "HTTP/1.1 400 Bad Request\r\n";
    // Each of these is answered with a 400 and leaves the wait running. The state must match as a
    // whole, so "SS" does not pass for "S", and the last request has the right state and a code
    // but fails on its length.
    for (const std::string& request : std::vector<std::string>{
             "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
             "GET /callback?code=C&state=SS HTTP/1.1\r\n\r\n",  // another sign-in's (or a forged) redirect
             "GET /callback?code=C HTTP/1.1\r\n\r\n",
             "GET /callback?state=S&pad=" + std::string(4200, 'p') + "&code=C HTTP/1.1\r\n\r\n",  // too long
         }) {
        BrowserConnection stranger(listener.port());
        stranger.send(request);
        // reply() returns once the listener has closed the connection, so each stranger is dealt
        // with before the next one connects. The unused connection above is still open, so it must
        // not hold up the others.
        EXPECT_THAT(stranger.reply(), StartsWith(not_ours)) << request.substr(0, 40);
    }
    EXPECT_EQ(redirect.wait_for(0s), std::future_status::timeout) << "still waiting";

    BrowserConnection browser(listener.port());
    browser.send("GET /callback?state=S&co");
    // Gives the first half time to arrive alone; sent back to back, both halves could be read as
    // one piece and the split would go untested.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(redirect.wait_for(0s), std::future_status::timeout) << "half a request line is not judged";
    browser.send("de=4%2F0A&scope=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(browser.reply(), redirect_success_reply());
    auto taken = redirect.get();
    EXPECT_EQ(taken.outcome, LoopbackListener::Outcome::code);
    EXPECT_EQ(taken.text, "4/0A");
}

// The short 200 ms limit per connection lets the idle ones expire well within the 10 s of the
// whole wait.
TEST_F(Listener, IdleConnectionsAreDroppedInTimeAndARefusalEndsTheSignIn) {
    auto redirect = wait(200ms);
    // More idle connections than are served at once: the redirect behind them still gets in.
    std::vector<std::unique_ptr<BrowserConnection>> idle;
    // Two more than the listener serves together, so the real redirect only gets its turn once
    // idle connections have been dropped.
    for (std::size_t i = 0; i < LoopbackListener::kMaxConnections + 2; ++i)
        idle.push_back(std::make_unique<BrowserConnection>(listener.port()));
    BrowserConnection browser(listener.port());
    // The state is right but there is no code, so this is the answer to this sign-in and ends it.
    // A request with a wrong state would only be turned away.
    browser.send("GET /?error=access_denied&state=S HTTP/1.1\r\n\r\n");
    auto refused = redirect.get();
    EXPECT_EQ(refused.outcome, LoopbackListener::Outcome::failed);
    EXPECT_EQ(refused.text, "code parameter not found");
    EXPECT_THAT(browser.reply(), StartsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(idle.front()->reply(), "") << "an idle connection is closed without an answer";
}

TEST(RedirectRequest, IsJudgedOnTheTargetOfItsFirstLine) {
    using V = RedirectVerdict;
    // `text` is the decoded code for a code verdict, the reason for a refused or other one, and
    // empty while the request is incomplete.
    struct Case {
        std::string request;
        V::Kind kind;
        std::string text;
    };
    // Ends the request line and the headers. A case without it has a first line that is still
    // unfinished.
    const std::string head = " HTTP/1.1\r\nHost: x\r\n\r\n";
    // The code is whatever follows the first "code=" in the target, even inside another name:
    // "xcode=inner&code=outer" gives "inner". It ends at "&" or at the next "code=", so
    // "code=onecode=two" gives "one". The state is compared after decoding and by case: "%53" is
    // "S", while "s" and "S+" (S and a space) do not match. The last case has no line end yet is
    // judged, so an endless line does not count as incomplete.
    const Case cases[] = {
        {"GET /?state=S&code=C&scope=X" + head, V::code, "C"},
        {"GET /?code=a%2Fb+c&state=S" + head, V::code, "a/b c"},
        {"GET /?state=%53&code=C" + head, V::code, "C"},
        {"GET /?state=S&xcode=inner&code=outer" + head, V::code, "inner"},
        {"GET /?code=onecode=two&state=S" + head, V::code, "one"},
        {"GET /?code=&state=S" + head, V::code, ""},
        {"GET /?state=S" + head + "code=C", V::refused, "code parameter not found"},
        {"GET /?error=access_denied&state=S" + head, V::refused, "code parameter not found"},
        {"GET /?code=C&state=s" + head, V::other, "state mismatch"},
        {"GET /?code=C&state=S+" + head, V::other, "state mismatch"},
        {"GET /?code=C" + head, V::other, "state mismatch"},
        {"GET /?code=C&state=S", V::incomplete, ""},  // the line has not ended yet
        {"", V::incomplete, ""},
        {"GET /?code=C&state=S&pad=" + std::string(5000, 'p'), V::other, "request line too long"},
    };
    for (const auto& c : cases) {
        auto verdict = judge_redirect(c.request, "S");
        EXPECT_EQ(verdict.kind, c.kind) << c.request.substr(0, 60);
        EXPECT_EQ(verdict.text, c.text) << c.request.substr(0, 60);
    }
}

TEST_F(SignIn, FailuresBeforeTheListenerOpenNothing) {
    // `change` spoils one field of an otherwise valid request, so the error can only come from
    // that field.
    struct Case {
        std::function<void(OAuthRequest&)> change;
        std::string english, chinese;
    };
    const Case cases[] = {
        {[](OAuthRequest& r) { r.client_secret = " \t "; },
         "Missing OAuth client credentials (client_id / client_secret)", "缺少 OAuth 客户端凭证（client_id / client_secret）"},
        {[](OAuthRequest& r) { r.client_id = ""; },
         "Missing OAuth client credentials (client_id / client_secret)", "缺少 OAuth 客户端凭证（client_id / client_secret）"},
        {[](OAuthRequest& r) { r.redirect_uri = "not a url"; },
         "Failed to parse redirect_uri: ", "redirect_uri 解析失败: "},
    };
    for (const auto& c : cases) {
        for (bool english : {true, false}) {
            auto r = request(english ? "en" : "zh-CN");
            c.change(r);
            FakeBrowser browser;
            auto answer = sign_in(r, browser.environment());
            ASSERT_FALSE(answer);
            // Only the start is compared, because the redirect_uri message goes on with the
            // parser's own detail.
            EXPECT_THAT(answer.error(), StartsWith(english ? c.english : c.chinese));
            EXPECT_EQ(browser.opened, "") << "the browser was not opened";
            EXPECT_EQ(browser.port, 0) << "nothing was bound";
        }
    }
}

TEST_F(SignIn, TheListenAddressComesFromTheRedirectUri) {
    // A port in use.
    auto taken = LoopbackListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(taken) << taken.error();
    redirect = "http://127.0.0.1:" + std::to_string(taken->port()) + "/cb";
    for (auto [locale, expected] :
         {std::pair{"en-US", "Unable to listen on 127.0.0.1:{}（make sure the port is not occupied and redirect_uri "
                             "matches the credentials）: Address already in use"},
          std::pair{"zh-CN", "无法监听 127.0.0.1:{}（请确认端口未被占用，且 redirect_uri 与凭证中一致）: Address already in use"}}) {
        FakeBrowser browser;
        auto answer = sign_in(request(locale), browser.environment());
        ASSERT_FALSE(answer);
        // The expected text is picked at run time, so fmt::runtime is needed to use it as a format
        // string; the port fills its "{}".
        EXPECT_EQ(answer.error(), fmt::format(fmt::runtime(expected), taken->port()));
        EXPECT_EQ(browser.opened, "");
    }

    // An address of another interface is never listened on.
    redirect = "http://0.0.0.0:" + std::to_string(free_port());
    FakeBrowser outside;
    auto refused = sign_in(request(), outside.environment());
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("）: not a loopback address"));

    // localhost binds a loopback address; without a port (or with the default one written out)
    // the listener uses 8765 while the browser is sent to the address as written.
    for (std::string uri : {"http://localhost:" + std::to_string(free_port()) + "/", std::string("http://127.0.0.1:80/cb"),
                            std::string("http://localhost")}) {
        redirect = uri;
        FakeBrowser browser;
        // This browser never follows the redirect, so a time-out is the good result here: it shows
        // that the listener was bound and the page opened.
        auto answer = sign_in(request(), browser.environment(50ms));
        ASSERT_FALSE(answer);
        auto expected_port = tessaloom::net::Url::parse(uri)->port().value_or(8765);
        // 8765 is a fixed port that another program may hold. The error must then still name the
        // expected port, and the remaining checks are left out for this address.
        if (answer.error().starts_with("Unable to listen on")) {
            EXPECT_THAT(answer.error(), HasSubstr(":" + std::to_string(expected_port) + "（")) << "8765 is busy here";
            continue;
        }
        EXPECT_EQ(answer.error(), "OAuth authorization timed out (5 minutes), please retry");
        EXPECT_EQ(browser.port, expected_port) << uri;
        EXPECT_EQ(query_value(browser.opened, "redirect_uri"), tessaloom::net::percent_encode(uri));
    }
}

// The wording names 5 minutes even though the wait here is 300 ms: the text is fixed and does not
// follow redirect_wait.
TEST_F(SignIn, NoRedirectInTimeEndsTheWait) {
    for (auto [locale, expected] : {std::pair{"en-US", "OAuth authorization timed out (5 minutes), please retry"},
                                    std::pair{"zh-CN", "OAuth 授权超时（5 分钟），请重试"}}) {
        FakeBrowser browser;
        auto started = std::chrono::steady_clock::now();
        auto answer = sign_in(request(locale), browser.environment(300ms));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), expected);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
        EXPECT_THAT(browser.opened, StartsWith(google.url("/o/oauth2/auth?")));
    }
}

TEST_F(SignIn, TokenEndpointFailuresCarryItsStatusAndReply) {
    // The path is "/" although the first sign-in's redirect address ends in "/callback"; the state
    // and the code decide, not the path.
    auto follow = [](const std::string& state) { return "/?code=C&state=" + state; };
    token_status = 400;
    token_reply = R"({"error":"invalid_grant","error_description":"Bad Request"})";
    {
        FakeBrowser browser{.target = follow};
        auto answer = sign_in(request(), browser.environment());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Token exchange failed 400 Bad Request: " + token_reply);
        // The success page goes out when the code arrives, so a failing exchange does not change
        // what the browser sees.
        EXPECT_EQ(browser.finish(), redirect_success_reply()) << "the browser's part had succeeded";
    }
    token_status = 200;
    token_reply = "<html>oops</html>";
    {
        // A new port spares this sign-in from depending on the previous listener's port being free
        // again. `redirect` was built from the old port and has to follow.
        port = free_port();
        redirect = "http://127.0.0.1:" + std::to_string(port);
        FakeBrowser browser{.target = follow};
        auto answer = sign_in(request("zh-CN"), browser.environment());
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error(), StartsWith("解析 Token 响应失败: parse error at line 1, column 1"));
    }
    {
        port = free_port();
        redirect = "http://127.0.0.1:" + std::to_string(port);
        auto r = request();
        // Nothing listens there, so the exchange gets no HTTP status at all and is worded
        // differently from a reply with an error status.
        r.token_uri = "http://127.0.0.1:" + std::to_string(free_port()) + "/token";
        FakeBrowser browser{.target = follow};
        auto answer = sign_in(r, browser.environment());
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error(), StartsWith("Token request failed: "));
    }
}

}  // namespace
