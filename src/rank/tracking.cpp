/*
 * Finds the place of a tracked keyword's target domain in a live results page and stores it. A
 * check looks the keyword up, fetches and parses the page, compares result hosts with the target
 * in page order, and writes a snapshot; a failure before the search is recorded on the keyword
 * instead. The batch run calls that check for one id at a time and pauses in between. Targets must
 * be normalised before they are compared, because matching lower-cases only the result's address.
 */
#include "rank/tracking.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "base/clock.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "database/tracking_queries.hpp"
#include "net/url.hpp"
#include "net/user_agents.hpp"
#include "rank/search_engines.hpp"
#include "seo/keyword_stats.hpp"

namespace tessaloom::rank {
namespace {

// Checks always ask as a user in China would; the tracked rank is that market's.
constexpr std::string_view kRegion = "CN";
constexpr std::string_view kLanguage = "zh-CN";
constexpr std::string_view kNoResults = "未解析到搜索结果（可能触发人机验证），可改用手动捕获后录入";
constexpr std::string_view kNoResultsEnglish =
    "No search results parsed (a robot check may have been triggered); you can capture the page by hand and "
    "enter the rank";

std::string_view strip_www(std::string_view host) {
    while (host.starts_with("www.")) host.remove_prefix(4);
    return host;
}

/// The text after the last "://" (all of it when there is none), cut before the first "/".
std::string_view host_part(std::string_view text) {
    if (auto scheme = text.rfind("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    return text.substr(0, text.find('/'));
}

/// The domain of a host text in its IDNA ASCII form, as result pages give it ("bücher.example" is
/// "xn--bcher-kva.example"); user info and port stay around it. A name the URL parser refuses is
/// kept as written.
std::string ascii_host(std::string_view host) {
    const auto is_ascii = [](std::string_view t) {
        return std::ranges::all_of(t, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (is_ascii(host)) return std::string(host);
    const std::size_t at = host.rfind('@');
    const std::size_t start = at == std::string_view::npos ? 0 : at + 1;
    const std::size_t colon = host.find(':', start);
    const std::string_view name = host.substr(start, colon == std::string_view::npos ? colon : colon - start);
    auto url = net::Url::parse(fmt::format("http://{}/", name));
    // A name the parser reads as another kind of host, such as an IP address, also keeps its
    // spelling.
    if (!url || url->host_kind() != net::Url::HostKind::domain) return std::string(host);
    return fmt::format("{}{}{}", host.substr(0, start), url->host(),
                       colon == std::string_view::npos ? std::string_view{} : host.substr(colon));
}

}  // namespace

// Every field is written on every outcome, so readers go by success: a position of -1 alone may
// mean not found or not searched.
void to_json(json& j, const RankCheckResult& r) {
    j = json::object();
    j["keyword_id"] = r.keyword_id;
    j["keyword"] = r.keyword;
    j["success"] = r.success;
    j["position"] = r.position;
    j["error"] = r.error;
}

std::string normalize_target_domain(std::string_view text) {
    const std::string lower = seo::lowercase_unicode(trim_unicode(text));
    return std::string(trim_unicode(strip_www(host_part(lower))));
}

bool domain_matches(std::string_view url, std::string_view target_text) {
    // Either side may name an international domain in Unicode or in its ASCII form.
    const std::string lower = ascii_host(seo::lowercase_unicode(host_part(url)));
    const std::string_view host = strip_www(lower);
    const std::string ascii_target = ascii_host(target_text);
    const std::string_view target = ascii_target;
    if (host == target) return true;
    // The character before the suffix must be a dot: for target "example.com", "shop.example.com"
    // has one at 16 - 11 - 1 = 4 and matches, while "myexample.com" has "y" at 1 and does not.
    return host.size() > target.size() && host.ends_with(target) && host[host.size() - target.size() - 1] == '.';
}

std::string serp_top10_json(const std::vector<SerpResult>& results) {
    json top = json::array();
    for (std::size_t i = 0; i < results.size() && i < 10; ++i) {
        json item = json::object();  // keys in alphabetical order
        item["position"] = i + 1;
        item["title"] = results[i].title;
        item["url"] = results[i].url;
        top.push_back(std::move(item));
    }
    return dump_json(top);
}

std::chrono::seconds rank_check_gap() {
    // Each thread seeds its own generator once, so no lock is needed. A draw of 20 gives 20 % 7 +
    // 8 = 14 seconds.
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::chrono::seconds(random() % 7 + 8);
}

namespace {

// What a check met when it stored nothing: kept on the keyword (which then waits longer before
// its next scheduled check) and put into the caller's language for the answer.
struct CheckFailure {
    // A view that owns nothing: give it string literals only.
    std::string_view kind;  // "blocked", "status", "network", "other"
    std::string detail;
};

std::string failure_text(const CheckFailure& f, std::string_view engine_label, std::string_view locale) {
    if (f.kind == "blocked") return pick_localized(locale, kNoResults, kNoResultsEnglish);
    if (f.kind == "status")
        return pick_localized(locale, fmt::format("{} 返回状态码 {}", engine_label, f.detail),
                              fmt::format("{} answered with status {}", engine_label, f.detail));
    if (f.kind == "network")
        return pick_localized(locale, fmt::format("{} 请求失败: {}", engine_label, f.detail),
                              fmt::format("{} request failed: {}", engine_label, f.detail));
    return f.detail;
}

}  // namespace

RankCheckResult check_tracked_keyword(database::DbState& db, std::int64_t id, std::string_view locale) {
    std::optional<database::TrackedKeywordRef> tracked;
    // No connection, a failed lookup and an unknown id all leave tracked empty and get the same
    // answer.
    if (auto conn = db.conn()) {
        auto found = database::tracked_keyword_by_id(*conn, id);
        if (found) tracked = std::move(*found);
    }
    if (!tracked) return {.keyword_id = id, .error = pick_localized(locale, "关键词不存在", "Keyword not found")};

    RankCheckResult out{.keyword_id = id, .keyword = tracked->keyword};
    const bool bing = tracked->engine == "bing";
    const std::string_view label = bing ? "Bing" : "Google";
    const auto failed = [&](CheckFailure failure) {
        out.error = failure_text(failure, label, locale);
        // A failure to record is ignored, so the caller still gets the error of the check itself.
        if (auto conn = db.conn())
            (void)database::record_rank_check_failure(*conn, id, now_unix(), failure.kind, failure.detail);
        return out;
    };

    auto client = build_serp_client(net::next_user_agent(), kLanguage, locale);
    if (!client) return failed({"other", client.error()});
    auto response = client->send({.url = build_search_url(bing ? "bing" : "google", tracked->keyword, kRegion, kLanguage),
                                  .read_body = net::BodyRead::on_success});
    if (!response) return failed({"network", response.error().text});
    // The body is read only on success, so the status has to be tested before the text.
    if (!response->success()) return failed({"status", std::to_string(response->status)});
    auto body = response->text();
    if (!body) return failed({"network", body.error()});
    const std::vector<SerpResult> results = bing ? parse_bing_serp(*body) : parse_google_serp(*body);
    // An empty list counts as a failure, not as position -1; otherwise a robot check would be
    // stored as a lost rank.
    if (results.empty()) return failed({"blocked", ""});

    std::int64_t position = -1;
    std::string ranking_url, title;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The first match is the best rank; index 2 is position 3.
        if (domain_matches(results[i].url, tracked->target_domain)) {
            position = static_cast<std::int64_t>(i) + 1;
            ranking_url = results[i].url;
            title = results[i].title;
            break;
        }
    }
    // Set before the store, so a rank that was found is still reported when saving it fails.
    out.position = position;

    // From here on errors are only returned, no longer recorded on the keyword.
    auto conn = db.conn();
    if (!conn) {
        out.error = db.unavailable_text(std::string(locale));
        return out;
    }
    auto stored = database::insert_rank_snapshot(*conn, id, now_unix(), position, ranking_url, title, "auto",
                                                 serp_top10_json(results));
    if (!stored) {
        out.error = std::move(stored.error());
        return out;
    }
    out.success = true;
    return out;
}

std::vector<RankCheckResult> run_rank_checks(database::DbState& db, const std::vector<std::int64_t>& ids,
                                             const EmitFn& emit, const PauseFn& pause, std::string_view locale) {
    std::vector<RankCheckResult> results;
    results.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        results.push_back(check_tracked_keyword(db, ids[i], locale));
        // Failed checks count as done too: three ids give 1, 2 and 3 of 3, with two pauses.
        emit("rank-check-progress", json{{"done", i + 1}, {"total", ids.size()}});
        if (i + 1 < ids.size()) pause();
    }
    emit("rank-check-done", nullptr);
    return results;
}

}  // namespace tessaloom::rank
