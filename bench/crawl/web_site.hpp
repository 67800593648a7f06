#pragma once
// A generated site shaped like the sites users crawl, for the crawl benchmark; site.hpp is the
// cheaper, uniform one.
//
// Page i lives at /p/<i>, or at /c/<i> for the pages whose windows-1252 is declared only by the
// server's Content-Type (nginx adds it there); as many again declare it in a meta tag (5 % of
// the site in all). Page sizes follow a heavy tail: 99 % log-normal around a 50 KB median,
// 1 % between 1 and 2 MB (a long archive page or a large inline data script), about 75 KB on
// average. The text is drawn from the system's word list (/usr/share/dict/words, Debian's
// wamerican), common words more often than rare ones, so a site uses tens of thousands of
// distinct words. Pages carry inline styles, scripts and JSON-LD, navigation shared by every
// page, 30 to 80 links (children 3i+1..3i+3, so every page is reachable from /p/0; 404s,
// redirects through /r/, a robots.txt refusal, other hosts, mail links, fragments), entities,
// curly quotes, tables and lists. Every 40th page repeats its neighbour's text with one sentence
// changed, and every 50th starts a cluster of three product variants that differ in a few words.
// The same size and seed give the same bytes.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "site.hpp"

namespace bench_crawl::web {

namespace fs = std::filesystem;

inline constexpr const char* kWordList = "/usr/share/dict/words";

// Words by how often they are drawn: the commonest English words first, then the word list in a
// fixed shuffled order, drawn with Zipf-like frequencies through a quantised inverse table.
class Vocabulary {
public:
    static const Vocabulary& get() {
        static const Vocabulary v;
        return v;
    }
    std::string_view draw(Rng& rng) const {
        if (rng.below(100) < 38) return kCommon[rng.below(std::size(kCommon))];
        return words_[table_[rng.next() & (kTable - 1)]];
    }

private:
    static constexpr std::size_t kTable = 1 << 20;
    static constexpr const char* kCommon[] = {
        "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on", "are", "with",
        "as", "I", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by", "not", "but",
        "what", "some", "we", "can", "out", "other", "were", "all", "there", "when", "up", "use", "your", "how",
        "said", "an", "each", "she", "which", "do", "their", "time", "if", "will", "way", "about", "many", "then",
        "them", "would", "like", "so", "these", "her", "long", "make", "thing", "see", "him", "two", "has", "look",
        "more", "day", "could", "go", "come", "did", "my", "no", "most", "who", "over", "know", "than", "call",
        "first", "people", "may", "down", "side", "been", "now", "find"};

    Vocabulary() {
        std::ifstream in(kWordList);
        if (!in)
            throw std::runtime_error(fmt::format(
                "{} is missing: the realistic benchmark site draws its text from it (apt-get install wamerican)",
                kWordList));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line.find('\'') == std::string::npos) words_.push_back(line);
        Rng rng(77);
        for (std::size_t i = words_.size(); i > 1; --i) std::swap(words_[i - 1], words_[rng.below(i)]);
        // Weight of rank r: 1 / (r + 20); the cumulative weights, inverted into kTable slots.
        std::vector<double> cumulative(words_.size());
        double sum = 0;
        for (std::size_t r = 0; r < words_.size(); ++r) cumulative[r] = sum += 1.0 / (static_cast<double>(r) + 20.0);
        table_.resize(kTable);
        std::size_t r = 0;
        for (std::size_t k = 0; k < kTable; ++k) {
            const double at = (static_cast<double>(k) + 0.5) / kTable * sum;
            while (r + 1 < words_.size() && cumulative[r] < at) ++r;
            table_[k] = static_cast<std::uint32_t>(r);
        }
    }

    std::vector<std::string> words_;
    std::vector<std::uint32_t> table_;
};

enum class Charset { utf8, windows1252_meta, windows1252_header };

inline Charset charset_of(std::size_t i) {
    if (i % 40 == 7) return Charset::windows1252_meta;
    if (i % 40 == 27) return Charset::windows1252_header;
    return Charset::utf8;
}

inline std::string page_path(std::size_t i) {
    return (charset_of(i) == Charset::windows1252_header ? "/c/" : "/p/") + std::to_string(i);
}

inline double uniform(Rng& rng) { return static_cast<double>(rng.next() >> 11) / 9007199254740992.0; }

/// The page's size in bytes: log-normal (median 50 KB, sigma 0.62) for 99 pages in 100, clamped to
/// 4-900 KB; 1-2 MB for the rest.
inline std::size_t page_bytes(std::uint64_t seed, std::size_t i) {
    Rng rng(seed ^ (i * 0x9E3779B97F4A7C15ull) ^ 0x5157);
    if (rng.below(100) == 0) return 1'000'000 + rng.below(1'000'000);
    const double u1 = std::max(uniform(rng), 1e-12), u2 = uniform(rng);
    const double normal = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    return std::clamp<std::size_t>(static_cast<std::size_t>(50'000.0 * std::exp(0.62 * normal)), 4'000, 900'000);
}

inline std::string words(Rng& rng, int n, bool capital = false) {
    std::string s;
    for (int k = 0; k < n; ++k) {
        if (k) s += ' ';
        std::string_view w = Vocabulary::get().draw(rng);
        if (k == 0 && capital && !w.empty() && w[0] >= 'a' && w[0] <= 'z') {
            s += static_cast<char>(w[0] - 32);
            s.append(w.substr(1));
        } else {
            s.append(w);
        }
    }
    return s;
}

// A sentence with the punctuation, entities and typographic quotes of edited text.
inline std::string prose_sentence(Rng& rng) {
    std::string s = words(rng, 4 + static_cast<int>(rng.below(8)), true);
    switch (rng.below(8)) {
        case 0: s += ", " + words(rng, 3 + static_cast<int>(rng.below(6))); break;
        case 1: s += " \u201c" + words(rng, 2 + static_cast<int>(rng.below(3))) + "\u201d " + words(rng, 3); break;
        case 2: s += " &amp; " + words(rng, 3); break;
        case 3: s += " \u2013 " + words(rng, 4); break;
        case 4: s += "\u2019s " + words(rng, 3); break;
        case 5: s += "&nbsp;" + words(rng, 2); break;
        default: break;
    }
    static constexpr const char* kEnds[] = {". ", ". ", ". ", ". ", "? ", "! ", "&hellip; ", ": "};
    return s + kEnds[rng.below(std::size(kEnds))];
}

inline std::string content_link(Rng& rng, std::size_t pages) {
    const std::uint64_t roll = rng.below(100);
    if (roll < 3) return fmt::format("/p/{}", pages + rng.below(pages / 100 + 1));  // 404
    if (roll < 6) {  // 301 to /p/<j>
        std::size_t j = rng.below(pages / 50 + 1);
        if (charset_of(j) == Charset::windows1252_header) ++j;
        return fmt::format("/r/{}", j);
    }
    if (roll < 7) return fmt::format("/private/{}", rng.below(pages));  // robots.txt says no
    if (roll < 9) return fmt::format("https://www.elsewhere{}.example/{}", rng.below(40), rng.below(1000));
    if (roll < 10) return fmt::format("mailto:sales{}@example.com", rng.below(10));
    const std::size_t j = rng.below(pages);
    if (roll < 12) return page_path(j) + "#section-" + std::to_string(rng.below(5));
    if (roll < 14) return page_path(j) + "/";  // trailing slash: the same page for the server
    return page_path(j);
}

// Paragraphs, lists and tables of about `bytes`, with links in the text counted into `links`.
inline std::string body_content(std::uint64_t seed, std::size_t i, std::size_t bytes, std::size_t pages,
                                std::size_t& links) {
    Rng rng(seed ^ (i * 0x100000001B3ull));
    std::string out;
    out.reserve(bytes + 2048);
    int section = 0;
    while (out.size() < bytes) {
        out += fmt::format("<section id=\"section-{}\" class=\"content-block\"><h2>{}</h2>\n", section++,
                           words(rng, 3 + static_cast<int>(rng.below(5)), true));
        const std::uint64_t kind = rng.below(10);
        if (kind < 7) {
            for (int p = 0, np = 2 + static_cast<int>(rng.below(4)); p < np; ++p) {
                out += "<p>";
                for (int s = 0, ns = 2 + static_cast<int>(rng.below(6)); s < ns; ++s) {
                    std::string sentence = prose_sentence(rng);
                    const std::uint64_t markup = rng.below(12);
                    if (markup == 0 && links < 40) {
                        ++links;
                        out += fmt::format("<a href=\"{}\">{}</a> ", content_link(rng, pages), words(rng, 2));
                    } else if (markup == 1) {
                        out += "<strong>" + words(rng, 2, true) + "</strong> ";
                    } else if (markup == 2) {
                        out += "<em>" + words(rng, 1) + "</em> ";
                    } else if (markup == 3) {
                        out += "<span class=\"highlight\">" + words(rng, 3) + "</span> ";
                    }
                    out += sentence;
                }
                out += "</p>\n";
            }
        } else if (kind < 9) {
            out += "<ul class=\"feature-list\">";
            for (int k = 0, nk = 3 + static_cast<int>(rng.below(6)); k < nk; ++k)
                out += "<li><span class=\"icon\"></span>" + words(rng, 3 + static_cast<int>(rng.below(6)), true) + "</li>";
            out += "</ul>\n";
        } else {
            out += "<table class=\"specs\"><thead><tr><th>" + words(rng, 1, true) + "</th><th>" + words(rng, 1, true) +
                   "</th><th>Price</th></tr></thead><tbody>";
            for (int k = 0, nk = 4 + static_cast<int>(rng.below(10)); k < nk; ++k)
                out += fmt::format("<tr><td>{}</td><td>{}</td><td>&euro;{}.{:02}</td></tr>", words(rng, 2, true),
                                   words(rng, 1), rng.below(900) + 10, rng.below(100));
            out += "</tbody></table>\n";
        }
        out += "</section>\n";
    }
    return out;
}

// Minified-looking script text of about `bytes`.
inline std::string script_text(Rng& rng, std::size_t bytes) {
    std::string s = "(function(w,d){'use strict';var cfg={";
    while (s.size() < bytes) {
        const std::string a(Vocabulary::get().draw(rng)), b(Vocabulary::get().draw(rng));
        switch (rng.below(4)) {
            case 0: s += fmt::format("{}_{}:\"{}\",", a, rng.below(100), b); break;
            case 1: s += fmt::format("f{}:function(e,t){{return e&&e.{}?t.{}(e):null}},", rng.below(1000), a, b); break;
            case 2: s += fmt::format("q{}:[{},{},{}],", rng.below(1000), rng.below(1 << 20), rng.below(999), rng.below(7)); break;
            default: s += fmt::format("{}:{{on:!0,id:\"{:x}\"}},", b, rng.next()); break;
        }
    }
    return s + "v:1};w.__site=cfg;d.documentElement.className+=' js';})(window,document);";
}

inline std::string style_text(Rng& rng, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) {
        const std::string a(Vocabulary::get().draw(rng));
        s += fmt::format(".{}-{}{{margin:0 {}px;padding:{}px;color:#{:06x};font-size:{}rem}}", a, rng.below(50),
                         rng.below(24), rng.below(16), rng.below(1 << 24), 0.75 + 0.125 * static_cast<double>(rng.below(8)));
        if (rng.below(8) == 0) s += "@media (max-width:768px){.nav-item{display:none}}";
    }
    return s;
}

// windows-1252 bytes of UTF-8 text: Latin-1 and the typographic characters it holds.
inline std::string to_windows_1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t k = 0; k < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[k]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++k;
            continue;
        }
        const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (int j = 1; j < len && k + j < utf8.size(); ++j) cp = (cp << 6) | (static_cast<unsigned char>(utf8[k + j]) & 0x3F);
        k += static_cast<std::size_t>(len);
        switch (cp) {
            case 0x2013: out += '\x96'; break;
            case 0x2014: out += '\x97'; break;
            case 0x2018: out += '\x91'; break;
            case 0x2019: out += '\x92'; break;
            case 0x201C: out += '\x93'; break;
            case 0x201D: out += '\x94'; break;
            case 0x20AC: out += '\x80'; break;
            default: out += cp >= 0xA0 && cp <= 0xFF ? static_cast<char>(cp) : '?';
        }
    }
    return out;
}

// How page j's bytes are shared out; its text's size is what a near-duplicate of it repeats.
struct Layout {
    std::size_t bytes, script_bytes, style_bytes, text_bytes;
    bool big_data;  // a page of megabytes that are mostly an inline data script
};

inline Layout layout_of(std::uint64_t seed, std::size_t j) {
    Rng rng(seed ^ (j * 0xD6E8FEB86659FD93ull));
    Layout l{};
    l.bytes = page_bytes(seed, j);
    l.big_data = l.bytes >= 1'000'000 && rng.below(3) == 0;
    l.script_bytes = l.big_data ? l.bytes * 8 / 10 : l.bytes * (8 + rng.below(20)) / 100;
    l.style_bytes = std::max<std::size_t>(1500, l.bytes * (3 + rng.below(6)) / 100);
    const std::size_t fixed = 5000 + l.script_bytes + l.style_bytes;
    l.text_bytes = l.bytes > fixed + 2000 ? l.bytes - fixed : 2000;
    return l;
}

inline std::string page_html(std::size_t i, std::size_t pages, std::uint64_t seed) {
    Rng rng(seed + i);
    const bool near_duplicate = i % 40 == 39;
    const bool variant = i % 50 == 1 || i % 50 == 2;  // pages 50k+1 and 50k+2 vary page 50k
    const std::size_t text_of = near_duplicate ? i - 1 : variant ? i - i % 50 : i;
    const Layout layout = layout_of(seed, i);
    const std::size_t script_bytes = layout.script_bytes, style_bytes = layout.style_bytes;

    std::size_t links = 0;
    std::string content = body_content(seed, text_of, layout_of(seed, text_of).text_bytes, pages, links);
    if (near_duplicate) content += "<p>" + prose_sentence(rng) + "</p>\n";
    if (variant) content.insert(0, fmt::format("<p class=\"variant\">Variant {} in {}.</p>", i % 50, words(rng, 1)));

    std::string nav;
    for (std::size_t k = 1; k <= 12 && k < pages; ++k)
        nav += fmt::format("<li class=\"nav-item\"><a href=\"{}\">{}</a></li>", page_path(k), words(rng, 1, true));
    std::string related;
    for (std::size_t k = 1; k <= 3; ++k)
        if (3 * i + k < pages) related += fmt::format("<li><a href=\"{}\">{}</a></li>", page_path(3 * i + k), words(rng, 3, true));
    const std::size_t total = 30 + rng.below(51);
    for (std::size_t k = 12 + 6 + links + 3; k < total; ++k)
        related += fmt::format("<li><a href=\"{}\">{}</a></li>", content_link(rng, pages), words(rng, 2, true));

    const Charset charset = charset_of(i);
    const char* meta = charset == Charset::windows1252_meta     ? "<meta charset=\"windows-1252\">"
                       : charset == Charset::windows1252_header ? ""
                                                                : "<meta charset=\"utf-8\">";
    const std::string title = words(rng, 4 + static_cast<int>(rng.below(5)), true);
    std::string html = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\"><head>{0}<title>{1} | Example Store</title>\n"
        "<meta name=\"description\" content=\"{2}\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"canonical\" href=\"{3}\"><link rel=\"stylesheet\" href=\"/static/site.css\">"
        "<meta property=\"og:title\" content=\"{1}\"><meta property=\"og:type\" content=\"article\">\n"
        "<style>{4}</style>\n"
        "<script type=\"application/ld+json\">{{\"@context\":\"https://schema.org\",\"@type\":\"Article\","
        "\"headline\":\"{1}\",\"author\":{{\"@type\":\"Person\",\"name\":\"{5}\"}},\"datePublished\":\"2025-0{6}-1{7}\"}}</script>\n"
        "<script>{8}</script>\n<script async src=\"/static/analytics.js\"></script></head>\n"
        "<body class=\"page-template page-{9}\"><div id=\"page\" class=\"site\">"
        "<header class=\"site-header\"><div class=\"container\"><a class=\"logo\" href=\"/p/0\"><img src=\"/static/logo.png\" "
        "alt=\"Example Store\" width=\"160\" height=\"40\"></a><nav class=\"main-nav\" aria-label=\"Main\"><ul>{10}</ul></nav>"
        "</div></header>\n<div class=\"container\"><div class=\"row\"><main class=\"col-md-8 content-area\">"
        "<nav class=\"breadcrumbs\"><a href=\"/p/0\">Home</a> &rsaquo; <a href=\"{11}\">{12}</a> &rsaquo; {1}</nav>"
        "<article><h1>{1}</h1><p class=\"byline\">By {5} &middot; <time>2025-0{6}-1{7}</time></p>\n{13}</article></main>\n"
        "<aside class=\"col-md-4 sidebar\"><h3>Related</h3><ul>{14}</ul><img src=\"/static/ad-{15}.jpg\" alt=\"\"></aside>"
        "</div></div>\n<footer class=\"site-footer\"><div class=\"container\"><ul><li><a href=\"/p/0\">Home</a></li>"
        "<li><a href=\"/p/1\">About us</a></li><li><a href=\"/p/2\">Contact</a></li><li><a href=\"/private/account\">Account</a></li>"
        "<li><a href=\"/r/3\">Shipping</a></li><li><a href=\"https://social.example/store\">Follow us</a></li></ul>"
        "<p>&copy; 2025 Example Store. {16}</p></div></footer></div>\n"
        "<script>{17}</script></body></html>\n",
        meta, title, words(rng, 18 + static_cast<int>(rng.below(12)), true), page_path(i), style_text(rng, style_bytes),
        words(rng, 2, true), 1 + rng.below(9), rng.below(10), script_text(rng, script_bytes * 3 / 4), i, nav,
        page_path(1 + rng.below(12)), words(rng, 1, true), content, related, rng.below(8), words(rng, 8, true),
        script_text(rng, script_bytes / 4));
    return charset == Charset::utf8 ? html : to_windows_1252(html);
}

/// Writes the site into `dir` unless a previous run left the same one there; several threads.
inline void generate_site(const fs::path& dir, std::size_t pages, std::uint64_t seed) {
    const std::string stamp = fmt::format("web pages={} seed={} v1\n", pages, seed);
    const fs::path stamp_file = dir / ".generated";
    if (fs::exists(stamp_file)) {
        std::ifstream in(stamp_file);
        std::string have((std::istreambuf_iterator<char>(in)), {});
        if (have == stamp) return;
    }
    fs::create_directories(dir / "p");
    fs::create_directories(dir / "c");
    Vocabulary::get();
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = t; i < pages; i += threads)
                std::ofstream(dir / page_path(i).substr(1)) << page_html(i, pages, seed);
        });
    for (auto& w : workers) w.join();
    std::ofstream(dir / "robots.txt") << "User-agent: *\nDisallow: /private\nDisallow: /*?print=\n\n"
                                         "User-agent: BadBot\nDisallow: /\n\nSitemap: /sitemap.xml\n";
    std::ofstream(dir / "404.html") << "<!DOCTYPE html><html><head><title>Page not found | Example Store</title></head>"
                                       "<body><h1>Not found</h1><p>The page you asked for is not here.</p></body></html>";
    std::ofstream(stamp_file) << stamp;
}

/// nginx for this site: as site.hpp's, with the header-declared windows-1252 pages under /c/.
inline std::string nginx_config(const fs::path& site, const fs::path& work, int port) {
    std::string conf = bench_crawl::nginx_config(site, work, port);
    const std::string anchor = "error_page 404 /404.html;";
    conf.replace(conf.find(anchor), anchor.size(),
                 anchor + "\n        location /c/ { charset windows-1252; }");
    return conf;
}

}  // namespace bench_crawl::web
