#include "crawl/page_parser.hpp"

#include <fmt/format.h>

#include <deque>
#include <iterator>
#include <unordered_set>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "crawl/log_target.hpp"
#include "html/document.hpp"
#include "net/url_rules.hpp"
#include "seo/visible_text.hpp"

namespace tessaloom::crawl {
namespace {

// Distinct texts in the order they were first added, each held once (the set looks them up
// through views of the kept texts, which a deque never moves), at most as many as `room` allows.
// A page's links resolve against its address, so a short relative link costs as much as that
// address is long; a link set can hold tens of megabytes.
class LinkSet {
public:
    explicit LinkSet(std::size_t& room) : room_(room) {}
    void add(std::string link) {
        if (seen_.contains(link)) return;
        if (room_ == 0) {
            full_ = true;
            return;
        }
        --room_;
        order_.push_back(std::move(link));
        seen_.insert(order_.back());
    }
    std::size_t size() const { return order_.size(); }
    bool full() const { return full_; }
    // No further text can be added: a caller may skip resolving it, and the set counts as cut.
    bool refuses_more() {
        if (room_ == 0) full_ = true;
        return room_ == 0;
    }
    std::vector<std::string> take() {
        seen_.clear();
        std::vector<std::string> out(std::make_move_iterator(order_.begin()), std::make_move_iterator(order_.end()));
        order_.clear();
        return out;
    }

private:
    std::size_t& room_;
    bool full_ = false;
    std::unordered_set<std::string_view> seen_;
    std::deque<std::string> order_;
};

bool is_visible_ascii_or_tab(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

// One walk over the document for everything the record reads, in document order.
const html::Selector& page_parts() {
    static const html::Selector s = html::Selector::compile_or_die(
        "h1, h2, h3, title, meta[name], a[href], script[src], "
        "link[rel~=\"stylesheet\"][href], link[rel~=\"preload\"][as=\"style\"][href]");
    return s;
}

const html::Selector& base_selector() {
    static const html::Selector s = html::Selector::compile_or_die("base[href]");
    return s;
}

const html::Selector& body_selector() {
    static const html::Selector s = html::Selector::compile_or_die("body");
    return s;
}

// Sorts a resolved link into the page's internal or external set. The site root itself is never
// one of a page's internal links.
struct LinkSorter {
    std::string_view site_root;
    std::string_view site_twin;
    std::string_view root_key;  // page_key(site_root)
    LinkSet& internal;
    LinkSet& external;

    void add(std::string link) const {
        // The site prefix must end where the host does: "https://HOST2/" is another site.
        if (net::is_same_site(link, site_root, site_twin)) {
            if (link.empty() || net::page_key(link) == root_key) return;
            internal.add(std::move(link));
        } else {
            external.add(std::move(link));
        }
    }
};

// Links a rendered page reported on its body: a JSON array of strings, or nothing at all.
std::vector<std::string> reported_links(const html::Document& document) {
    const html::Node body = document.select_first(body_selector());
    if (!body) return {};
    const auto value = body.attr("data-crawl-links");
    if (!value) return {};
    const json parsed = json::parse(*value, nullptr, false);
    if (!parsed.is_array()) return {};
    std::vector<std::string> out;
    out.reserve(parsed.size());
    for (const auto& item : parsed) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

// What the page's relative links resolve against: its first `<base href>` read against the address
// it was served from, else that address, as browsers do.
std::optional<net::Url> link_base(const html::Document& document, std::string_view final_url) {
    auto served = net::Url::parse(final_url);
    if (!served) return std::nullopt;
    if (const html::Node base = document.select_first(base_selector())) {
        if (auto declared = net::Url::parse(trim_unicode(*base.attr("href")), &*served)) return declared;
    }
    return served;
}

void append_heading(std::string& joined, bool& any, html::Node heading) {
    if (any) joined += " | ";
    any = true;
    heading.append_text_content(joined);
}

}  // namespace

seo::ResponseHeaders response_header_map(const net::Headers& headers) {
    seo::ResponseHeaders map;
    for (const auto& h : headers)
        map[ascii_lower(h.name)] = is_visible_ascii_or_tab(h.value) ? h.value : std::string();
    return map;
}

ParsedPage parse_page(std::string_view html, std::string_view page_url, std::string_view final_url,
                      std::uint16_t status_code, std::string_view content_type, const net::Headers& headers,
                      std::string_view site_root, std::string_view site_twin,
                      const std::vector<std::string>& keywords) {
    return parse_page(std::string(html), page_url, final_url, status_code, content_type, headers, site_root, site_twin,
                      keywords);
}

ParsedPage parse_page(std::string&& owned_html, std::string_view page_url, std::string_view final_url,
                      std::uint16_t status_code, std::string_view content_type, const net::Headers& headers,
                      std::string_view site_root, std::string_view site_twin,
                      const std::vector<std::string>& keywords) {
    ParsedPage page;
    page.html = std::move(owned_html);
    const std::string_view html = page.html;
    const auto document = html::Document::parse(html);
    const auto base = link_base(document, final_url);

    CrawlResult record;
    // The page's links, inside and outside the site together, share one allowance; scripts and
    // style sheets each have one of their own.
    std::size_t link_room = kMaxPageLinks, script_room = kMaxPageLinks, style_room = kMaxPageLinks;
    LinkSet internal(link_room), external(link_room), scripts(script_room), styles(style_room);
    const std::string root_key = net::page_key(site_root);
    const LinkSorter sorter{site_root, site_twin, root_key, internal, external};
    bool any_h1 = false, any_h2 = false, any_h3 = false;
    bool have_title = false, have_description = false, have_keywords = false;
    // Once a set is full, what would only be dropped is not resolved: resolving a link costs as
    // much as the page's address is long.
    const auto add_resource = [&](LinkSet& set, std::string_view value) {
        if (!base || set.refuses_more()) return;
        if (auto resolved = net::resolve_resource_href(*base, value)) set.add(std::move(*resolved));
    };
    const auto add_link = [&](std::string_view href) {
        if (!base || internal.refuses_more()) return;
        if (auto link = net::resolve_href(*base, href)) sorter.add(std::move(*link));
    };

    for (html::Node element : document.select(page_parts())) {
        const std::string_view name = element.name();
        if (name == "a") {
            add_link(*element.attr("href"));
        } else if (name == "h1") {
            append_heading(record.h1, any_h1, element);
        } else if (name == "h2") {
            append_heading(record.h2, any_h2, element);
        } else if (name == "h3") {
            append_heading(record.h3, any_h3, element);
        } else if (name == "title") {
            if (!have_title) record.title = element.text_content();
            have_title = true;
        } else if (name == "meta") {
            // The first element of each name decides, with or without a content attribute. Names
            // compare ASCII case-insensitively, as HTML and every search engine read them.
            const std::string meta_name = ascii_lower(*element.attr("name"));
            if (meta_name != "description" && meta_name != "keywords") continue;
            const bool description = meta_name == "description";
            bool& have = description ? have_description : have_keywords;
            if (!have) (description ? record.meta_description : record.keywords) = element.attr("content").value_or("");
            have = true;
        } else if (name == "script") {
            add_resource(scripts, *element.attr("src"));
        } else if (name == "link") {
            add_resource(styles, *element.attr("href"));
        }
    }
    for (const std::string& reported : reported_links(document))
        add_link(reported);

    const seo::ReusedVisibleText visible_text(document);
    const std::string_view visible = visible_text.text();
    record.seo_audit = seo::run_audit(document, visible, record.title, record.meta_description, page_url, html,
                                      internal.size(), response_header_map(headers), keywords);
    const seo::Fingerprint fingerprint = seo::fingerprint_of_text(visible);
    record.word_count = static_cast<std::int64_t>(fingerprint.words);

    if (internal.full() || external.full() || scripts.full() || styles.full())
        log::info(kLogTarget, "page {} names more than {} links; only its first {} are kept",
                  page_url, kMaxPageLinks, kMaxPageLinks);

    print_stdout_line(fmt::format(
        "DEBUG: Crawled {}, found {} internal links (scraper + JS), {} external links, {} js files, {} css files",
        page_url, internal.size(), external.size(), scripts.size(), styles.size()));

    record.url = std::string(final_url);
    record.status_code = status_code;
    record.content_type = std::string(content_type);
    record.page_size = static_cast<std::int64_t>(html.size());
    record.internal_links = internal.take();
    record.external_links = external.take();
    record.js_files = scripts.take();
    record.css_files = styles.take();

    page.record = std::move(record);
    page.fingerprint = fingerprint;
    return page;
}

}  // namespace tessaloom::crawl
