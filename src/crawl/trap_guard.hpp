#pragma once
// Spider traps: sites that make up new addresses without end (a calendar whose every month links
// the next, paths that nest ever deeper, addresses that keep growing, a new session id in every
// link). The interface sends no depth or page limit, so without this guard such a crawl would
// never end.
//
// Address rules alone cannot tell a trap from a large site: a calendar's next month and a shop's
// next product both look like /x/<number>. What tells them apart is what the pages say. A trap
// serves one template over and over, and each page's only news is the way to more pages like it;
// a shop's products each say something of their own. So the crawl groups addresses into families
// by the shape of their leading path segments and watches the fingerprints (the SimHash of the
// visible text) of each family's pages as they are read. When 30 of a family's last 40 pages
// looked like one of the 8 pages before them and led on mostly into the family, the family is a
// trap: its pages already queued are still fetched and recorded, but their links are no longer
// followed, and the log says so once, naming the family and the page that closed it. Each page
// with content of its own counts against it, so a family of 20,000 different products is crawled
// whole; look-alike pages whose links lead mostly elsewhere (listings, pagination) never count.
// Nor does any page until the family reaches 3 levels below its shallowest page: a trap goes on
// ever deeper (each month one link further than the last), while look-alike pages that a site
// links side by side from one listing (tags, thin product pages) sit at one level.
//
// The figures come from measured fingerprints: a templated page whose month, session key or
// folder name changes mostly lies within 12 bits of one of its family's last 8 pages (a calendar
// 99 times in 100, a site of two page kinds under changing session keys 89 times), while products
// of one template with descriptions of 24 words of their own lie 12 to 21 bits apart (within 12
// bits 2 times in 100). Thirty of forty asks for a trap's rate, not a product's, and lets a trap
// with some variety in its pages close all the same. What the rule gives up: pages that say
// nearly the same thing and link one another ever deeper are treated as a trap once 40 of them
// were read, whatever their number; those of them linked from other pages are still crawled.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom::crawl {

struct TrapLimits {
    std::size_t max_url_length = 2048;    // characters of the whole address
    std::size_t max_segment_repeats = 3;  // one path segment in a row, as in /a/a/a
    std::size_t max_query_variants = 500;  // addresses of one path that differ only in query values
    // A family's links are no longer followed once, of its last `look_alike_window` pages that
    // counted (see TrapGuard::page_read), `look_alike_pages` looked alike and led further into it.
    std::size_t look_alike_window = 40;  // at most 64
    std::size_t look_alike_pages = 30;
    unsigned look_alike_bits = 12;  // fingerprints this close say the same thing
    std::uint64_t look_alike_depth = 3;  // levels below the family's shallowest page before any counts
};

/// The line that tells the user which limits a crawl keeps.
std::string describe_trap_limits(const TrapLimits& limits);

/// Decides which newly found links the crawl leaves alone. Not thread-safe: the crawl asks it
/// under the lock of its visited set, once for each link it has not seen before.
class TrapGuard {
public:
    explicit TrapGuard(TrapLimits limits = {}) : limits_(limits) {}

    /// Why `url` (a link the crawl has not met before) is not followed, or nothing. A query
    /// variant counts towards its path's limit when it is let through.
    std::optional<std::string> refuse(std::string_view url);

    /// True the first time a refusal of this kind and pattern is reported, so each is logged once.
    bool first_report(const std::string& reason);

    /// The family of an address: its origin and its first two path segments, up to the first that
    /// holds a digit or is longer than a word, which stands for any such segment ("#").
    static std::string family_of(std::string_view url);

    /// Why links from pages of `family` are no longer followed, or nothing.
    std::optional<std::string> closed(const std::string& family) const;

    /// Takes in one page read, of `family`, at `depth` links from the start page, with its
    /// fingerprint (0 when it had too little text for one), how many of its links the crawl did
    /// not know yet, and how many of those lie in its own family. Answers why its links are not
    /// followed when this page closed the family.
    std::optional<std::string> page_read(const std::string& family, std::string_view page_url, std::uint64_t depth,
                                         std::uint64_t fingerprint, std::size_t new_links,
                                         std::size_t new_links_in_family);

    const TrapLimits& limits() const { return limits_; }

private:
    struct Family {
        std::array<std::uint64_t, 8> recent{};  // fingerprints of its last pages read
        std::size_t seen = 0;                   // pages read (the ring holds min(seen, 8))
        std::uint64_t history = 0;              // pages that counted, the latest in bit 0: 1 alike
        std::size_t counted = 0;
        std::uint64_t shallowest = ~0ull;       // depth of its page nearest the start page
        std::optional<std::string> closed;
    };

    TrapLimits limits_;
    std::unordered_map<std::string, std::size_t> query_variants_;  // by path and parameter names
    std::unordered_set<std::string> reported_;
    std::unordered_map<std::string, Family> families_;
};

}  // namespace tessaloom::crawl
