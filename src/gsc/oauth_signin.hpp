#pragma once
// The Search Console sign-in: OAuth 2 authorisation code with a loopback redirect. The user's
// browser shows the consent page; the redirect comes back to a listener on this machine; the code
// is exchanged at the token endpoint, whose JSON answer is handed back unchanged.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessaloom::gsc {

/// Read-only access to Search Console, the only scope the sign-in asks for.
inline constexpr std::string_view kSearchConsoleScope = "https://www.googleapis.com/auth/webmasters.readonly";

/// Where the listener listens when the redirect URI names no port.
inline constexpr std::uint16_t kDefaultRedirectPort = 8765;

struct OAuthRequest {
    std::string client_id;
    std::string client_secret;
    std::string redirect_uri;
    std::string auth_uri;
    std::string token_uri;
    std::string locale = "en-US";
};

struct OAuthEnvironment {
    /// Shows the authorisation page to the user; not waited for, failures ignored. Default: the
    /// desktop's browser, for http and https addresses only.
    std::function<void(const std::string& url)> open_browser;
    /// Called once the listener is bound, with its port (tests).
    std::function<void(std::uint16_t port)> on_listening;
    std::chrono::milliseconds redirect_wait{300000};
    std::chrono::milliseconds token_timeout{120000};
};

/// An unguessable state value: 128 bits of the kernel's random source, in lower-case hex.
Result<std::string> new_oauth_state();

/// Proof Key for Code Exchange (RFC 7636, method S256): the verifier stays in the program and goes
/// only to the token endpoint; the consent page sees its SHA-256 hash. A code caught on its way
/// back is worthless without it.
struct Pkce {
    std::string verifier;   // 43 characters: 256 random bits, Base64url without padding
    std::string challenge;  // Base64url (no padding) of the verifier's SHA-256
};
Pkce new_pkce();
/// The challenge of `verifier`.
std::string pkce_challenge(std::string_view verifier);

/// The consent page's address: `auth_uri` as given, then the client, redirect, scope, state and
/// code challenge.
std::string authorization_url(const OAuthRequest& request, std::string_view state, std::string_view challenge);

/// The whole sign-in. Messages in the caller's language, except the listener's own texts.
Result<json> sign_in(const OAuthRequest& request, const OAuthEnvironment& environment = {});

}  // namespace tessaloom::gsc
