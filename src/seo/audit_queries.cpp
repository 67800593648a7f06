// Every selector the audit's checks run, compiled once per process and matched in one walk of the
// page.
#include <array>

#include "seo/audit_internal.hpp"

namespace tessaloom::seo::audit {
namespace {

using html::Selector;

// Finds everything the checks look for in a page and hands it back sorted into named lists. The
// selectors are compiled when gather_matches is first called and kept for later calls. Each call
// passes them to the document together, then moves the results into their lists by position.
struct Selectors {
    Selector h1 = Selector::compile_or_die("h1");
    Selector images = Selector::compile_or_die("img");
    Selector canonical = Selector::compile_or_die("link[rel=canonical]");
    Selector viewport = Selector::compile_or_die("meta[name=viewport]");
    // The doubled backslash puts one into the selector, where it escapes the colon of an unquoted
    // value.
    Selector open_graph = Selector::compile_or_die("meta[property^=og\\:]");
    Selector robots = Selector::compile_or_die("meta[name=robots]");
    Selector semantic = Selector::compile_or_die("article, section, nav, aside, header, footer, main");
    Selector lazy_images = Selector::compile_or_die("img[decoding=async], img[loading=lazy]");
    Selector links = Selector::compile_or_die("a[href]");
    Selector microdata = Selector::compile_or_die("[itemscope],[itemtype]");
    // "*=" matches substrings, so a class such as "site-breadcrumbs" qualifies too.
    Selector breadcrumb = Selector::compile_or_die(
        "nav[aria-label*=breadcrumb], .breadcrumb, [class*=breadcrumb], ol[class*=breadcrumb]");
    Selector root = Selector::compile_or_die("html");
    Selector jsonld_scripts = Selector::compile_or_die("script[type=\"application/ld+json\"]");
    Selector author = Selector::compile_or_die("meta[name=author], a[rel=author], [rel=author], [itemprop=author]");
    Selector date = Selector::compile_or_die(
        "time[datetime], meta[property=\"article:published_time\"], [itemprop=datePublished]");
};

}  // namespace

Matches gather_matches(const html::Document& document) {
    static const Selectors s;
    // Holds pointers into s, which must be declared first. Order and length must agree with into
    // below.
    static const std::array<const Selector*, 15> all = {
        &s.h1,    &s.images,    &s.canonical,  &s.viewport, &s.open_graph,     &s.robots, &s.semantic, &s.lazy_images,
        &s.links, &s.microdata, &s.breadcrumb, &s.root,     &s.jsonld_scripts, &s.author, &s.date};
    auto found = document.select_many(all);
    Matches m;
    std::vector<html::Node>* into[] = {&m.h1,    &m.images,    &m.canonical,  &m.viewport, &m.open_graph,
                                       &m.robots, &m.semantic, &m.lazy_images, &m.links,   &m.microdata,
                                       &m.breadcrumb, &m.root, &m.jsonld_scripts, &m.author, &m.date};
    // Pairs by index: found[2], from the canonical selector, goes to m.canonical. Reordering only
    // one array would silently swap lists.
    for (std::size_t i = 0; i < all.size(); ++i) *into[i] = std::move(found[i]);
    return m;
}

}  // namespace tessaloom::seo::audit
