#pragma once
// The update check: one GET to the update service, whose address comes only from the
// environment (UPDATE_API_BASE), and the decision whether a newer release is offered.
//
// Every failure still answers an UpdateCheckResult, with `error` set and a line on standard error
// ("[update] check_update failed: …"); the interface stays silent about it at start-up.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/http.hpp"
#include "platform/app.hpp"

namespace tessaloom::app {

/// The answer of `check_update`; its JSON form has all ten camelCase keys, in this order.
struct UpdateCheckResult {
    std::string current_version;
    bool has_update = false;
    bool force_update = false;
    std::optional<std::string> latest_version;
    std::optional<std::string> title;
    std::optional<std::string> changelog;
    std::optional<std::string> download_url;
    std::optional<std::string> file_size;
    std::optional<std::string> published_at;
    std::optional<std::string> error;

    friend bool operator==(const UpdateCheckResult&, const UpdateCheckResult&) = default;
};

void to_json(json& j, const UpdateCheckResult& r);

/// Where and what to ask, read afresh from the environment at every check. Values are trimmed;
/// absent, blank or non-UTF-8 variables count as unset.
struct UpdateSettings {
    std::string base;     // UPDATE_API_BASE without trailing "/"; empty when unset
    std::string product;  // UPDATE_PRODUCT, else "quorvane"
    std::string channel;  // UPDATE_CHANNEL, else "stable"
};
UpdateSettings update_settings_from_environment();

/// base + "/version/latest?name=…&current=…&channel=…", each value percent-encoded.
std::string update_query_url(const UpdateSettings& settings, std::string_view current_version);

/// The service's yes/no fields: true, a non-zero signed 64-bit integer, "1", or "true" in any
/// letter case; everything else is false.
bool update_flag(const json* value);

/// Orders two version texts by their runs of digits ("v1.2" == "1.2.0", "1.0.10" > "1.0.9");
/// letters and suffixes only separate runs.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

/// The answer for a 2xx reply whose body parsed as JSON.
UpdateCheckResult evaluate_update_reply(const json& reply, std::string_view base, std::string_view current_version);

/// The failure text for a reply whose status is outside 200 to 299.
std::string update_status_failure(int status, std::string_view body);

/// One check against the given client (tests pass one with short time-outs); never fails.
UpdateCheckResult run_update_check(const net::Client& client, const UpdateSettings& settings,
                                   std::string_view current_version);

/// `check_update`: the check with the process-wide client and the environment's settings.
Result<UpdateCheckResult> check_update(platform::AppHandle app);

}  // namespace tessaloom::app
