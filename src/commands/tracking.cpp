/*
 * Lets the interface manage tracked keywords and their rank history, and start checks by hand.
 * Input is checked or normalized first, then the connection is taken, then commands that write ask
 * write_refusal, and one query function does the work, once per keyword when adding.
 * run_rank_check differs: it takes no connection itself but hands the database state to the rank
 * module together with callbacks for events and pauses. Errors raised here are in the caller's
 * language, or the default one when no locale is given.
 */
#include "commands/tracking.hpp"

#include <thread>

#include "base/clock.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "database/tracking_queries.hpp"

namespace tessaloom::commands {
namespace {

std::string language_of(const std::optional<std::string>& locale) { return locale.value_or(std::string(kDefaultLocale)); }

}  // namespace

Result<std::vector<std::int64_t>> add_tracked_keywords(std::shared_ptr<database::DbState> db,
                                                       std::vector<std::string> keywords, std::string engine,
                                                       std::string target_domain, std::string frequency,
                                                       std::optional<std::string> locale) {
    // Unknown words are not refused: any engine but "bing" is stored as "google", and any
    // frequency but "weekly" or "manual" as "daily".
    const std::string_view stored_engine = engine == "bing" ? "bing" : "google";
    const std::string_view stored_frequency = frequency == "weekly" ? "weekly" : frequency == "manual" ? "manual" : "daily";
    // Normalized once, before the loop, so all keywords of the call share the same stored domain.
    // An empty outcome is reported before the connection is asked for, and so even while the
    // database is unavailable.
    const std::string target = rank::normalize_target_domain(target_domain);
    if (target.empty())
        return fail(pick_localized(language_of(locale), "目标域名不能为空", "The target domain must not be empty"));

    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    std::vector<std::int64_t> ids;
    for (const auto& keyword : keywords) {
        const std::string_view trimmed = trim_unicode(keyword);
        // Blank entries get no placeholder, so the ids can be fewer than the keywords and must not
        // be paired by index: "a", " ", "b" gives two ids.
        if (trimmed.empty()) continue;
        // Each keyword is its own insert. If the second of three fails, the third is not tried and
        // the caller gets the error without the first one's id.
        auto id = database::insert_tracked_keyword(*conn, trimmed, stored_engine, target, stored_frequency);
        if (!id) return fail(std::move(id.error()));  // the keywords before it stay added
        ids.push_back(*id);
    }
    return ids;
}

Result<std::vector<database::TrackedKeyword>> get_tracked_keywords(std::shared_ptr<database::DbState> db,
                                                                   std::optional<std::string> locale) {
    auto conn = db->conn();
    // Reading needs only the connection; write_refusal is not asked, so the list stays available
    // while writes are refused.
    if (!conn) return fail(db->unavailable_text(locale));
    return database::list_tracked_keywords(*conn);
}

Result<void> remove_tracked_keyword(std::shared_ptr<database::DbState> db, std::int64_t id,
                                    std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    return database::delete_tracked_keyword(*conn, id);
}

Result<void> toggle_tracked_keyword(std::shared_ptr<database::DbState> db, std::int64_t id, bool active,
                                    std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    // `active` is the state to set, not a request to flip, so repeating a call with the same value
    // asks for the same state.
    return database::set_tracked_keyword_active(*conn, id, active);
}

Result<std::vector<database::RankSnapshot>> get_rank_history(std::shared_ptr<database::DbState> db,
                                                             std::int64_t keyword_id, std::int64_t days,
                                                             std::optional<std::string> locale) {
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    // `days` is passed on as received; no range is enforced at this level.
    return database::rank_history_since(*conn, keyword_id, days);
}

Result<void> save_manual_rank(std::shared_ptr<database::DbState> db, std::int64_t keyword_id, std::int64_t position,
                              std::string ranking_url, std::string title, std::optional<std::string> locale) {
    // -2 marks a keyword never checked and 0 is no place at all: stored, they would show "Not
    // checked" beside a check time and draw the chart off its plot.
    if (!rank::is_valid_manual_rank(position))
        return fail(pick_localized(language_of(locale),
                                   "排名必须是 -1（未排名）或 1 到 100 之间的整数",
                                   "The rank must be -1 (not ranked) or a whole number from 1 to 100"));
    // Reached only with -1 or 1 to 100, so a bad rank is reported before the state of the database
    // matters.
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    // The check time is the moment of saving, not one chosen by the user, and "manual" marks the
    // snapshot's source.
    return database::insert_rank_snapshot(*conn, keyword_id, now_unix(), position, ranking_url, title, "manual", "[]");
}

Result<std::vector<rank::RankCheckResult>> run_rank_check(platform::AppHandle app,
                                                          std::shared_ptr<database::DbState> db,
                                                          std::vector<std::int64_t> ids,
                                                          std::optional<std::string> locale) {
    // Asked once before the first check, so a refusal fails the whole call instead of showing up
    // in the result of each id.
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    // `db` is passed as a plain reference, kept alive by this function's shared_ptr for the length
    // of the call. The event callback holds its own copy of `app`. The sleep blocks the calling
    // thread, so a long list of ids occupies it for the whole run.
    return rank::run_rank_checks(
        *db, ids, [app](std::string_view event, const json& payload) { app.emit(event, payload); },
        [] { std::this_thread::sleep_for(rank::rank_check_gap()); }, language_of(locale));
}

}  // namespace tessaloom::commands
