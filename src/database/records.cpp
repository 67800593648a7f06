/*
 * Turns stored-row records into the JSON objects the interface receives. Most records name their
 * keys by hand, while a crawl page takes them from the kPageRowFields table, so a field added
 * there appears in both of its forms. Lists stored as JSON text are passed on as strings, not
 * parsed, and the receiver has to parse them.
 */
#include "database/records.hpp"

namespace tessaloom::database {

void to_json(json& j, const CrawlTask& r) {
    j = json{{"id", r.id}, {"base_url", r.base_url}, {"created_at", r.created_at}, {"page_count", r.page_count}};
    // The key is present in either case: null says the outcome is unknown, which false would
    // misreport as a crawl that stopped short.
    j["finished"] = r.finished ? json(*r.finished) : json(nullptr);
}

void to_json(json& j, const CrawlPageRow& r) {
    j = json::object();
    for_each_field(kPageRowFields, [&](const auto& field) { j[std::string(field.name)] = r.*field.member; });
}

json crawl_page_row_to_json(const CrawlPageRow& r) {
    json j = json::object();
    // Each entry is a position in kPageRowFields, not a rank: the walk starts with 16
    // (content_type), 18 (created_at) and 10 (css_files).
    for (std::size_t i : kPageRowSortedOrder)
        visit_field(kPageRowFields, i, [&](const auto& field) { j[std::string(field.name)] = r.*field.member; });
    return j;
}

void to_json(json& j, const TrackedKeyword& r) {
    j = json::object();
    j["id"] = r.id;
    j["keyword"] = r.keyword;
    j["engine"] = r.engine;
    j["target_domain"] = r.target_domain;
    j["frequency"] = r.frequency;
    j["next_run_at"] = r.next_run_at;
    j["active"] = r.active;
    j["created_at"] = r.created_at;
    // -2 goes out as it is, so the receiver must tell "no snapshot" from a real position.
    j["latest_position"] = r.latest_position;
    j["latest_url"] = r.latest_url;
    j["latest_checked_at"] = r.latest_checked_at;
    j["prev_position"] = r.prev_position;
    j["failures"] = r.failures;
    j["last_error_kind"] = r.last_error_kind;
    j["last_error"] = r.last_error;
    j["last_error_at"] = r.last_error_at;
}

void to_json(json& j, const RankSnapshot& r) {
    j = json{{"id", r.id},           {"checked_at", r.checked_at}, {"position", r.position},
             {"ranking_url", r.ranking_url}, {"title", r.title},   {"source", r.source},
             {"serp_top10", r.serp_top10}};
}

void to_json(json& j, const WpPost& r) {
    j = json::object();
    j["id"] = r.id;
    j["wp_id"] = r.wp_id;
    j["title"] = r.title;
    j["content"] = r.content;
    j["category"] = r.category;
    j["tags"] = r.tags;
    j["featured_image"] = r.featured_image;
    j["permalink"] = r.permalink;
    j["meta_description"] = r.meta_description;
}

void to_json(json& j, const PagePerf& r) {
    j = json::object();
    j["url"] = r.url;
    // JSON has no NaN or infinity, so the measured figures pass through finite_or_null.
    j["ttfb"] = finite_or_null(r.ttfb);
    j["fcp"] = finite_or_null(r.fcp);
    j["lcp"] = finite_or_null(r.lcp);
    j["cls"] = finite_or_null(r.cls);
    j["inp"] = finite_or_null(r.inp);
    j["load"] = finite_or_null(r.load);
    j["score"] = r.score;
    j["checked_at"] = r.checked_at;
    // Only a measurement that a bound cut says so; every other record keeps its usual keys.
    if (r.cut_short) j["cut_short"] = true;
}

// The table's from_url and task_id are not part of the record and so do not appear here.
void to_json(json& j, const Backlink& r) {
    j = json{{"id", r.id},         {"from_domain", r.from_domain}, {"to_url", r.to_url},
             {"to_domain", r.to_domain}, {"anchor", r.anchor},     {"first_seen", r.first_seen}};
}

void to_json(json& j, const KeywordMetric& r) {
    j = json{{"keyword", r.keyword}, {"volume", r.volume}, {"difficulty", r.difficulty},
             {"source", r.source},   {"last_updated", r.last_updated}};
}

}  // namespace tessaloom::database
