/*
 * Asks the update service whether a newer release exists and turns its loosely typed JSON reply
 * into an UpdateCheckResult. check_update passes the shared client and freshly read settings to
 * run_update_check, which sends the query and routes transport, status and body failures through
 * failed_check. A parsed reply goes to evaluate_update_reply, which weighs the version comparison
 * against the flags the service sent.
 */
#include "app/update_check.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "app/app_config.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tessaloom::app {
namespace {

constexpr std::string_view kNetworkFailure = "Network request failed, please check your connection and retry";
constexpr std::string_view kParseFailure = "Failed to parse server response";
constexpr std::string_view kTooManyAttempts = "Too many attempts, please try again later";

std::string env_setting(const char* name, std::string_view fallback) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || !is_valid_utf8(raw)) return std::string(fallback);
    std::string_view value = trim_unicode(raw);
    // A blank value falls back like a missing one: UPDATE_CHANNEL set to spaces still gives
    // "stable".
    return value.empty() ? std::string(fallback) : std::string(value);
}

// The pointer refers into `object` and must not outlive it. An array or a bare number simply has
// no members here, so callers need not test the reply's type first.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as absent: a numeric "file_size" ends up as null in the answer,
// not as digits.
std::optional<std::string> text_member(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::string trimmed_text_member(const json& object, std::string_view key) {
    auto text = text_member(object, key);
    return text ? std::string(trim_unicode(*text)) : std::string();
}

/// A release id: an integer from 1 to 2^63 − 1; anything else is no id.
std::optional<std::int64_t> release_id(const json& object) {
    const json* v = member(object, "id");
    if (v == nullptr) return std::nullopt;
    // The unsigned case must come first, because is_number_integer is also true for unsigned
    // values, and one above 2^63 − 1 would turn negative when read as int64.
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n >= 1 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(n);
        return std::nullopt;
    }
    if (v->is_number_integer() && v->get<std::int64_t>() >= 1) return v->get<std::int64_t>();
    return std::nullopt;
}

// An id wins over "download_url": id 7 gives base + "/version/download/7". Without one, a full
// http or https address is kept, and anything else is joined to the base with a single slash, so
// "/files/a.zip" becomes base + "/files/a.zip". With neither, the result is empty.
std::optional<std::string> download_address(const json& reply, std::string_view base) {
    if (auto id = release_id(reply)) return fmt::format("{}/version/download/{}", base, *id);
    std::string url = trimmed_text_member(reply, "download_url");
    if (url.empty()) return std::nullopt;
    if (url.starts_with("http://") || url.starts_with("https://")) return url;
    std::string_view relative = url;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    return fmt::format("{}/{}", base, relative);
}

UpdateCheckResult failed_check(std::string_view current_version, std::string text) {
    // Printed before the text is moved into the result, which leaves the string unspecified.
    print_stderr_line("[update] check_update failed: " + text);
    UpdateCheckResult r;
    r.current_version = std::string(current_version);
    r.error = std::move(text);
    return r;
}

// Collects each run of digits as one number, so "v2.10.3" gives 2, 10, 3. Text without digits
// gives an empty list, which compare_versions reads as all zeros.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
    text = trim_unicode(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    while (text.starts_with('V')) text.remove_prefix(1);
    std::vector<std::uint64_t> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t n = 0;
        bool overflow = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            auto digit = static_cast<std::uint64_t>(text[i] - '0');
            // Asks whether n * 10 + digit would pass the limit without computing it. For n =
            // 1844674407370955161 the digit 5 still fits, giving exactly 2^64 − 1, while 6
            // overflows.
            if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            if (!overflow) n = n * 10 + digit;
        }
        // An overflowing run is read to its end and stored as 0, so the runs after it keep their
        // positions in the comparison.
        numbers.push_back(overflow ? 0 : n);
    }
    return numbers;
}

/// Built once, on the first check, and shared by every later one.
const net::Client& update_client() {
    static const net::Client client = [] {
        auto built = net::Client::build({
            .user_agent = "",
            .connect_timeout = std::chrono::seconds(5),
            .timeout = std::chrono::seconds(10),
        });
        return built ? *built : *net::Client::build();
    }();
    return client;
}

}  // namespace

void to_json(json& j, const UpdateCheckResult& r) {
    // An unset value becomes an explicit null rather than a missing key, so the set of keys does
    // not depend on the outcome.
    auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
    j = json::object();
    j["currentVersion"] = r.current_version;
    j["hasUpdate"] = r.has_update;
    j["forceUpdate"] = r.force_update;
    j["latestVersion"] = opt(r.latest_version);
    j["title"] = opt(r.title);
    j["changelog"] = opt(r.changelog);
    j["downloadUrl"] = opt(r.download_url);
    j["fileSize"] = opt(r.file_size);
    j["publishedAt"] = opt(r.published_at);
    j["error"] = opt(r.error);
}

UpdateSettings update_settings_from_environment() {
    UpdateSettings s;
    // Paths are appended as "/version/…", so a trailing slash left here would be doubled. A value
    // of only slashes ends up empty, and run_update_check then sends nothing.
    s.base = env_setting("UPDATE_API_BASE", "");
    while (s.base.ends_with('/')) s.base.pop_back();
    s.product = env_setting("UPDATE_PRODUCT", "quorvane");
    s.channel = env_setting("UPDATE_CHANNEL", "stable");
    return s;
}

std::string update_query_url(const UpdateSettings& settings, std::string_view current_version) {
    return fmt::format("{}/version/latest?name={}&current={}&channel={}", settings.base,
                       net::percent_encode(settings.product), net::percent_encode(current_version),
                       net::percent_encode(settings.channel));
}

bool update_flag(const json* value) {
    if (value == nullptr) return false;
    if (value->is_boolean()) return value->get<bool>();
    // Tested before the signed case for the same reason as in release_id; 2^63 and above count as
    // false.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>() != 0 &&
               value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (value->is_number_integer()) return value->get<std::int64_t>() != 0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // The text is not trimmed, so " 1" is false; so is a fractional number such as 1.0, which
        // reaches the last return.
        return text == "1" || iequals_ascii(text, "true");
    }
    return false;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
    auto x = version_numbers(a);
    auto y = version_numbers(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        // The shorter list is padded with zeros: "1.2" against "1.2.1" compares 1 with 1, 2 with
        // 2, then 0 with 1, and is less.
        std::uint64_t p = i < x.size() ? x[i] : 0;
        std::uint64_t q = i < y.size() ? y[i] : 0;
        if (p != q) return p <=> q;
    }
    return std::strong_ordering::equal;
}

UpdateCheckResult evaluate_update_reply(const json& reply, std::string_view base, std::string_view current_version) {
    UpdateCheckResult r;
    r.current_version = std::string(current_version);
    const std::string latest = trimmed_text_member(reply, "version");
    const bool force = update_flag(member(reply, "force_update"));
    // Without a version only a forced update can be offered; "has_update" alone is not enough.
    if (latest.empty() && !force) return r;
    const bool newer = !latest.empty() && compare_versions(latest, current_version) > 0;
    // Any one of the three signals suffices. A newer version is offered even if "has_update" is
    // false, and an equal version is offered if it is true.
    if (!newer && !force && !update_flag(member(reply, "has_update"))) return r;

    r.has_update = true;
    r.force_update = force;
    // A forced update without a version leaves latest_version unset.
    if (!latest.empty()) r.latest_version = latest;
    r.title = text_member(reply, "title");
    r.changelog = text_member(reply, "changelog");
    r.download_url = download_address(reply, base);
    r.file_size = text_member(reply, "file_size");
    r.published_at = text_member(reply, "published_at");
    return r;
}

std::string update_status_failure(int status, std::string_view body) {
    // With exceptions switched off, a body that is not JSON, such as an HTML error page, gives a
    // discarded value; is_object is then false and the status decides the text.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        for (const char* key : {"error", "message", "msg"}) {
            const json* v = member(parsed, key);
            if (v == nullptr || v->is_null()) continue;
            if (v->is_string()) {
                std::string_view text = trim_unicode(v->get_ref<const std::string&>());
                if (!text.empty()) return std::string(text);
            }
            // The first key that is present and not null settles the search, even when its value
            // is blank or not a string. {"error": null, "message": "Busy"} gives "Busy", but
            // {"error": {}, "message": "Busy"} falls through to the status text.
            break;
        }
    }
    if (status == 429) return std::string(kTooManyAttempts);
    return fmt::format("The update service answered with an error (HTTP {})", status);
}

UpdateCheckResult run_update_check(const net::Client& client, const UpdateSettings& settings,
                                   std::string_view current_version) {
    // Without a base there is no absolute address to ask: the same outcome as an unreachable one.
    if (settings.base.empty()) return failed_check(current_version, std::string(kNetworkFailure));
    auto response = client.send({.url = update_query_url(settings, current_version)});
    if (!response) {
        log::debug("tessaloom::update", "update request failed: {}", response.error().text);
        return failed_check(current_version, std::string(kNetworkFailure));
    }
    if (!response->success())
        return failed_check(current_version, update_status_failure(response->status, response->body));
    // Checked after the status, so an error reply is reported by its status even when its body
    // also had a fault.
    if (!response->body_error.empty()) return failed_check(current_version, std::string(kParseFailure));
    json reply = json::parse(response->body, nullptr, false);
    // Only malformed JSON fails here. A valid reply that is not an object, such as [], goes on and
    // is answered as no update.
    if (reply.is_discarded()) return failed_check(current_version, std::string(kParseFailure));
    return evaluate_update_reply(reply, settings.base, current_version);
}

Result<UpdateCheckResult> check_update(platform::AppHandle) {
    return run_update_check(update_client(), update_settings_from_environment(), kAppVersion);
}

}  // namespace tessaloom::app
