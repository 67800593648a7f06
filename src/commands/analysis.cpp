/*
 * Answers three analysis requests by filling in defaults and handing the work to the seo
 * functions. The two page calls work on the HTML they are given. The duplicate search reads a
 * task's counts and hashed pages through one connection, splits the rows into fingerprints and
 * page details, and has them grouped under a capped distance.
 */
#include "commands/analysis.hpp"

#include <algorithm>

#include "database/linkdb_queries.hpp"
#include "database/db_state.hpp"
#include "seo/duplicates.hpp"
#include "seo/keyword_stats.hpp"
#include "seo/page_analysis.hpp"

namespace tessaloom::commands {

Result<PageAnalysisResult> analyze_page(std::string html, std::string url, std::optional<std::string> locale) {
    return seo::analyze_page(html, url, locale.value_or("en-US"));
}

Result<KeywordInPageResult> analyze_keyword_in_page(std::string html, std::string keyword,
                                                    std::optional<std::string> url) {
    return seo::analyze_keyword_in_page(html, keyword, url.value_or(""));
}

// A given 0 stays 0, 10 stays 10 and 40 becomes 16.
std::uint32_t duplicate_threshold(std::optional<std::uint32_t> max_distance) {
    return max_distance ? std::min<std::uint32_t>(*max_distance, 16) : 3;
}

Result<DuplicateReport> detect_duplicates(std::int64_t task_id, std::optional<std::uint32_t> max_distance,
                                          std::shared_ptr<database::DbState> db, std::optional<std::string> locale) {
    const std::uint32_t threshold = duplicate_threshold(max_distance);
    auto conn = db->conn();
    if (!conn) return fail(db->unavailable_text(locale));
    auto counts = database::count_hashed_pages(*conn, task_id);
    if (!counts) return fail(std::move(counts.error()));
    auto rows = database::hashed_pages(*conn, task_id);
    if (!rows) return fail(std::move(rows.error()));

    // Both lists are filled in the same pass, so index i means the same page in each; skipping a
    // row in only one would pair fingerprints with the wrong pages.
    std::vector<std::uint64_t> fingerprints;
    std::vector<DuplicatePage> pages;
    fingerprints.reserve(rows->size());
    pages.reserve(rows->size());
    for (auto& row : *rows) {
        // The cast keeps the bit pattern of a negative value: -1 becomes 64 one bits.
        fingerprints.push_back(static_cast<std::uint64_t>(row.simhash));
        pages.push_back({row.id, std::move(row.url), std::move(row.title), row.word_count});
    }
    DuplicateReport report;
    report.total_pages = counts->total;
    report.hashed_pages = counts->hashed;
    report.groups = seo::group_duplicates(fingerprints, pages, threshold);
    return report;
}

}  // namespace tessaloom::commands
