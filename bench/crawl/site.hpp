#pragma once
// A deterministic site for the crawl benchmark, and the nginx configuration that serves it.
//
// Page i lives at /p/<i> (about 50 KB of HTML, 30 to 80 links). Every page links to pages 3i+1,
// 3i+2 and 3i+3, so the whole site is reachable from /p/0, plus random pages of the site. About
// 3 % of links point past the last page (404; 1 % of the site's size in distinct addresses), 3 %
// at /r/<j> (a 301 to /p/<j>; 2 % in distinct addresses), 1 % at
// /private/… (refused by robots.txt), 1 % leave the site; every 40th page repeats its neighbour's
// text with one sentence changed (a near-duplicate). The same size and seed give the same bytes.
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench_crawl {

namespace fs = std::filesystem;

class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t s_;
};

inline const char* const kWords[] = {
    "crawl", "index", "search", "ranking", "content", "page", "site", "link", "anchor", "title", "meta",
    "description", "keyword", "audit", "speed", "mobile", "schema", "markup", "canonical", "redirect",
    "sitemap", "robots", "header", "image", "alt", "text", "query", "intent", "traffic", "visitor",
    "conversion", "guide", "review", "compare", "price", "product", "category", "article", "author", "date",
    "update", "fresh", "quality", "signal", "domain", "authority", "backlink", "internal", "external", "structure",
    "navigation", "menu", "footer", "sidebar", "widget", "theme", "layout", "render", "script", "style",
    "font", "color", "button", "form", "checkout", "cart", "shipping", "return", "support", "contact",
    "about", "team", "history", "mission", "value", "customer", "service", "feature", "benefit", "detail"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

inline std::string sentence(Rng& rng, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += kWords[rng.below(kWordCount)];
    }
    s += ". ";
    return s;
}

inline std::string link_target(Rng& rng, std::size_t pages) {
    std::uint64_t roll = rng.below(100);
    if (roll < 3) return fmt::format("/p/{}", pages + rng.below(pages / 100 + 1));  // 404
    if (roll < 6) return fmt::format("/r/{}", rng.below(pages / 50 + 1));           // 301 to /p/<j>
    if (roll < 7) return fmt::format("/private/{}", rng.below(pages));    // robots.txt says no
    if (roll < 8) return fmt::format("https://elsewhere.example/{}", rng.below(1000));
    if (roll < 10) return fmt::format("/p/{}/", rng.below(pages));        // trailing slash: same page
    return fmt::format("/p/{}", rng.below(pages));
}

/// The body text of page i: what near-duplicates share.
inline std::string body_text(std::uint64_t seed, std::size_t i, std::size_t bytes) {
    Rng rng(seed ^ (i * 0x100000001B3ull));
    std::string text;
    while (text.size() < bytes) {
        text += "<h2>" + sentence(rng, 4) + "</h2><p>";
        for (int s = 0; s < 6; ++s) text += sentence(rng, 8 + static_cast<int>(rng.below(10)));
        text += "</p>\n";
    }
    return text;
}

inline std::string page_html(std::size_t i, std::size_t pages, std::size_t bytes, std::uint64_t seed) {
    Rng rng(seed + i);
    bool near_duplicate = i % 40 == 39;
    std::string text = body_text(seed, near_duplicate ? i - 1 : i, bytes - 6000);
    if (near_duplicate) text += "<p>" + sentence(rng, 12) + "</p>";

    std::string links;
    for (std::size_t k = 1; k <= 3; ++k)
        if (3 * i + k < pages) links += fmt::format("<li><a href=\"/p/{}\">child {}</a></li>", 3 * i + k, k);
    std::size_t extra = 30 + rng.below(51) - 3;
    for (std::size_t k = 0; k < extra; ++k)
        links += fmt::format("<li><a href=\"{}\">{}</a></li>", link_target(rng, pages), kWords[rng.below(kWordCount)]);

    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page {0} about {1} and {2}</title>"
        "<meta name=\"description\" content=\"{3}\"><meta name=\"keywords\" content=\"{1}, {2}\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"canonical\" href=\"/p/{0}\"><link rel=\"stylesheet\" href=\"/static/site.css\">"
        "<script src=\"/static/app.js\" defer></script></head>\n"
        "<body><header><nav><ul>{4}</ul></nav></header><main><h1>Page {0}: {1}</h1>{5}</main>"
        "<footer><p>Footer text of the generated site.</p></footer></body></html>\n",
        i, kWords[rng.below(kWordCount)], kWords[rng.below(kWordCount)], sentence(rng, 20), links, text);
}

/// Writes the site into `dir` unless a previous run left the same one there.
inline void generate_site(const fs::path& dir, std::size_t pages, std::size_t bytes, std::uint64_t seed) {
    std::string stamp = fmt::format("pages={} bytes={} seed={} v2\n", pages, bytes, seed);
    fs::path stamp_file = dir / ".generated";
    if (fs::exists(stamp_file)) {
        std::ifstream in(stamp_file);
        std::string have((std::istreambuf_iterator<char>(in)), {});
        if (have == stamp) return;
    }
    fs::create_directories(dir / "p");
    for (std::size_t i = 0; i < pages; ++i) std::ofstream(dir / "p" / std::to_string(i)) << page_html(i, pages, bytes, seed);
    std::ofstream(dir / "robots.txt") << "User-agent: *\nDisallow: /private\n";
    std::ofstream(dir / "404.html") << "<html><head><title>Not found</title></head><body><h1>Not found</h1></body></html>";
    std::ofstream(stamp_file) << stamp;
}

/// nginx in the foreground on 127.0.0.1:`port`, serving `site`, with its files under `work`.
inline std::string nginx_config(const fs::path& site, const fs::path& work, int port) {
    return fmt::format(R"(daemon off;
worker_processes 2;
pid {1}/nginx.pid;
error_log {1}/error.log warn;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    default_type text/html;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000000;
    keepalive_timeout 120s;
    client_body_temp_path {1}/client_body;
    proxy_temp_path {1}/proxy;
    fastcgi_temp_path {1}/fastcgi;
    uwsgi_temp_path {1}/uwsgi;
    scgi_temp_path {1}/scgi;
    server {{
        listen 127.0.0.1:{2};
        root {0};
        location = /robots.txt {{ default_type text/plain; }}
        location /r/ {{ rewrite ^/r/([0-9]+)$ /p/$1 permanent; }}
        error_page 404 /404.html;
    }}
}}
)",
                       site.string(), work.string(), port);
}

}  // namespace bench_crawl
