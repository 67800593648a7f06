#pragma once
// The one place where the crawl reads a fetched page: parse_page turns its HTML into the page
// record (title, meta data, headings, links, scripts, style sheets, the 25-check audit, the word
// count), the same-site links to follow and a copy of the HTML. It never fails: any text gives a
// record. The page is parsed once; every reading and the audit share that document.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.hpp"
#include "net/http.hpp"
#include "seo/audit.hpp"
#include "seo/simhash.hpp"

namespace tessaloom::crawl {

/// The most links one page gives the crawl (inside and outside the site together), and the most
/// scripts and style sheets: beyond them a page would cost memory in proportion to what its
/// author chose to write. A common crawler default; the log names a page that has more.
inline constexpr std::size_t kMaxPageLinks = 10000;

struct ParsedPage {
    CrawlResult record;
    std::string html;  // the text that was parsed
    // The fingerprint of `html`, taken from the same parse; absent for pages not parsed (failed
    // replies), whose stored fingerprint then comes from `html` if it has any.
    std::optional<seo::Fingerprint> fingerprint;
    // The fetch ended without a page, and nothing is recorded for it: a redirect led where the
    // crawl must not go (robots.txt) or need not go (a page it already knows), or the body was
    // binary data whatever its Content-Type said.
    bool skipped = false;

    /// The links the crawl may follow: the record's internal links, not a copy of them.
    const std::vector<std::string>& follow_links() const { return record.internal_links; }
};

/// The headers as the audit reads them: names in lower case, values kept only when every byte is
/// a tab or visible ASCII (else ""), the last of repeated names winning.
seo::ResponseHeaders response_header_map(const net::Headers& headers);

/// Reads one page. `page_url` is the requested address (base of relative links, the audited
/// address and the one in the progress line); `final_url` the address it was served from;
/// `site_root` and `site_twin` the crawl's site prefixes. Link lists hold no duplicates and keep
/// the order in which the page first names each address. Prints the "DEBUG: Crawled …" line.
ParsedPage parse_page(std::string_view html, std::string_view page_url, std::string_view final_url,
                      std::uint16_t status_code, std::string_view content_type, const net::Headers& headers,
                      std::string_view site_root, std::string_view site_twin,
                      const std::vector<std::string>& keywords);
/// The same for a text the caller hands over: the page keeps it as its `html` instead of a copy.
ParsedPage parse_page(std::string&& html, std::string_view page_url, std::string_view final_url,
                      std::uint16_t status_code, std::string_view content_type, const net::Headers& headers,
                      std::string_view site_root, std::string_view site_twin,
                      const std::vector<std::string>& keywords);

}  // namespace tessaloom::crawl
