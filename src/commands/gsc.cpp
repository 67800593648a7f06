/*
 * Forwards two requests to the gsc functions, packing the loose arguments into one options object
 * and returning the result unchanged. No state is kept here, so the token must come with each
 * request.
 */
#include "commands/gsc.hpp"

#include "base/localized.hpp"
#include "gsc/oauth_signin.hpp"
#include "gsc/request_proxy.hpp"

namespace tessaloom::commands {

// An absent body stays an empty optional, distinct from a body that holds JSON null.
Result<json> gsc_request(std::string method, std::string url, std::string token, std::optional<json> body,
                         std::optional<std::string> locale) {
    return gsc::proxy_request({.method = std::move(method),
                               .url = std::move(url),
                               .token = std::move(token),
                               .body = std::move(body),
                               .locale = locale.value_or(std::string(kDefaultLocale))});
}

// The strings are moved, not copied; only the locale gets a default, and the other values are
// passed on unchecked.
Result<json> gsc_oauth_start(std::string client_id, std::string client_secret, std::string redirect_uri,
                             std::string auth_uri, std::string token_uri, std::optional<std::string> locale) {
    return gsc::sign_in({.client_id = std::move(client_id),
                         .client_secret = std::move(client_secret),
                         .redirect_uri = std::move(redirect_uri),
                         .auth_uri = std::move(auth_uri),
                         .token_uri = std::move(token_uri),
                         .locale = locale.value_or(std::string(kDefaultLocale))});
}

}  // namespace tessaloom::commands
