/*
 * Moves a page's fingerprint into its record and drops the HTML, parsing that HTML first when no
 * fingerprint is supplied.
 */
#include "crawl/fingerprint.hpp"

#include "html/document.hpp"

namespace tessaloom::crawl {

void apply_fingerprint(database::CrawlPageInsert& record, const seo::Fingerprint& fingerprint) {
    record.simhash = static_cast<std::int64_t>(fingerprint.simhash);
    if (fingerprint.tokens > 0) record.word_count = static_cast<std::int64_t>(fingerprint.tokens);
    record.html.clear();
    // clear() alone may keep the capacity, which page_record_bytes counts against the writer
    // queue's memory limit.
    record.html.shrink_to_fit();
}

void apply_fingerprint(database::CrawlPageInsert& record) {
    if (record.html.empty()) return;
    auto document = html::Document::parse(record.html);
    apply_fingerprint(record, seo::compute_simhash(document));
}

}  // namespace tessaloom::crawl
