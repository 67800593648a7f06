/*
 * Runs one sign-in from start to end and blocks its caller meanwhile: sign_in makes a fresh state
 * and PKCE pair, binds the listener, shows the consent page, waits for the redirect and trades its
 * code for the token endpoint's JSON. The state goes out in the consent address and must come back
 * with the redirect. The verifier stays in a local until the exchange, while its hash goes out
 * with the address. The first failing step ends the sign-in with one error text, and nothing is
 * kept between calls.
 */
#include "gsc/oauth_signin.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>


#include "base/base64.hpp"
#include "base/json_parse.hpp"
#include "base/localized.hpp"
#include "base/log.hpp"
#include "base/random_token.hpp"
#include "base/text.hpp"
#include "gsc/loopback_listener.hpp"
#include "net/http.hpp"
#include "net/http_status.hpp"
#include "net/url.hpp"
#include "platform/process.hpp"

namespace tessaloom::gsc {
namespace {

constexpr std::string_view kLog = "tessaloom::commands::gsc";

// Both failures end in a log line only. sign_in is not told and goes on waiting for the redirect,
// so a browser that never starts can reach the caller as a timeout.
void open_in_desktop_browser(const std::string& url) {
    // The address is built from settings text: only a web page may be handed to the desktop, never
    // a file or another program's scheme.
    auto parsed = net::Url::parse(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
        log::warn(kLog, "the authorisation address is not an http or https address; no browser was opened");
        return;
    }
    if (auto launched = platform::launch_default_browser(url); !launched)
        log::warn(kLog, "the browser could not be started: {}", launched.error());
}

// Standard Base64 rewritten to the alphabet that a URL carries unescaped: '+' becomes '-', '/'
// becomes '_' and the '=' padding goes. 32 bytes give 44 characters ending in one '=', so 43
// remain.
std::string base64url(std::string_view bytes) {
    std::string text = base64_encode(bytes);
    while (text.ends_with('=')) text.pop_back();
    for (auto& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

}  // namespace

Result<std::string> new_oauth_state() { return random_hex_token(16); }

// Hashes the verifier's characters as they stand, not the random bytes they encode, because the
// token endpoint sees only those characters and repeats this computation. The raw 32-byte digest
// is encoded, not its hex form; its length is passed explicitly since it may contain zero bytes.
std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Pkce new_pkce() {
    std::string bytes(32, '\0');
    fill_random(bytes.data(), bytes.size());
    Pkce pkce;
    pkce.verifier = base64url(bytes);
    pkce.challenge = pkce_challenge(pkce.verifier);
    return pkce;
}

// The challenge goes in without percent-encoding, as its Base64url characters need none.
// `auth_uri` is followed by a '?' here, so it must not bring a query of its own.
std::string authorization_url(const OAuthRequest& request, std::string_view state, std::string_view challenge) {
    return fmt::format("{}?client_id={}&redirect_uri={}&response_type=code&scope={}&state={}"
                       "&code_challenge={}&code_challenge_method=S256&access_type=offline&prompt=consent",
                       request.auth_uri, net::percent_encode(request.client_id),
                       net::percent_encode(request.redirect_uri), net::percent_encode(kSearchConsoleScope),
                       net::percent_encode(state), challenge);
}

Result<json> sign_in(const OAuthRequest& request, const OAuthEnvironment& environment) {
    auto text = [&](std::string_view zh, std::string_view en) { return pick_localized(request.locale, zh, en); };

    if (trim_unicode(request.client_id).empty() || trim_unicode(request.client_secret).empty())
        return fail(text("缺少 OAuth 客户端凭证（client_id / client_secret）",
                         "Missing OAuth client credentials (client_id / client_secret)"));

    // The same value goes into the consent address and later to take_redirect, which uses it to
    // tell this sign-in's redirect from other requests.
    auto state = new_oauth_state();
    if (!state) return fail(text("时间错误", "Time error") + ": " + state.error());
    const Pkce pkce = new_pkce();
    std::string auth_url = authorization_url(request, *state, pkce.challenge);

    auto redirect = net::Url::parse_or_error(request.redirect_uri);
    if (!redirect) return fail(text("redirect_uri 解析失败", "Failed to parse redirect_uri") + ": " + redirect.error());
    std::string host = redirect->host().empty() ? "127.0.0.1" : std::string(redirect->host());
    std::uint16_t port = redirect->port().value_or(kDefaultRedirectPort);
    std::string listen_address = fmt::format("{}:{}", host, port);

    // Bound before the browser opens, so the redirect can never arrive before the listener.
    auto listener = LoopbackListener::bind(host, port);
    if (!listener)
        return fail(text("无法监听", "Unable to listen on") + " " + listen_address + "（" +
                    text("请确认端口未被占用，且 redirect_uri 与凭证中一致",
                         "make sure the port is not occupied and redirect_uri matches the credentials") +
                    "）: " + listener.error());
    // Reports the port read back from the listener, which differs from `port` when that is 0. The
    // call comes before the browser opens, so the hook can prepare for the redirect.
    if (environment.on_listening) environment.on_listening(listener->port());

    if (environment.open_browser)
        environment.open_browser(auth_url);
    else
        open_in_desktop_browser(auth_url);

    // The wait is counted from here, after the browser call has returned; time spent starting the
    // browser does not shorten it.
    auto deadline = std::chrono::steady_clock::now() + environment.redirect_wait;
    auto redirected = listener->take_redirect(*state, deadline);
    if (redirected.outcome == LoopbackListener::Outcome::timed_out)
        return fail(text("OAuth 授权超时（5 分钟），请重试", "OAuth authorization timed out (5 minutes), please retry"));
    if (redirected.outcome == LoopbackListener::Outcome::failed)
        return fail(text("OAuth 回调处理失败", "OAuth callback processing failed") + ": " + redirected.text);
    const std::string& code = redirected.text;

    auto client = net::Client::build({.timeout = environment.token_timeout});
    if (!client) return fail(text("Token 请求失败", "Token request failed") + ": " + client.error());
    // OAuth ties the code to the earlier request: `redirect_uri` must repeat what the consent
    // address carried, and `code_verifier` must hash to the challenge sent there. Otherwise the
    // endpoint refuses the exchange.
    auto response = client->send({.method = net::Method::post,
                                  .url = request.token_uri,
                                  .body = net::Body::form({{"client_id", request.client_id},
                                                           {"client_secret", request.client_secret},
                                                           {"code", code},
                                                           {"grant_type", "authorization_code"},
                                                           {"redirect_uri", request.redirect_uri},
                                                           {"code_verifier", pkce.verifier}})});
    if (!response) return fail(text("Token 请求失败", "Token request failed") + ": " + response.error().text);
    auto body = response->text();
    if (!body) return fail(text("读取 Token 响应失败", "Failed to read Token response") + ": " + body.error());
    // The body is already read at this point, so the endpoint's own explanation of an error status
    // can be added to the message.
    if (!response->success())
        return fail(text("Token 换取失败", "Token exchange failed") + " " + net::status_with_reason(response->status) +
                    ": " + *body);
    auto parsed = parse_json(*body);
    if (!parsed) return fail(text("解析 Token 响应失败", "Failed to parse Token response") + ": " + parsed.error());
    return parsed;
}

}  // namespace tessaloom::gsc
