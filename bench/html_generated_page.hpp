/*
 * Builds one HTML string in three steps: a fixed head, then blocks of five kinds in rotation until
 * the target size is near, then a fixed footer. Words, link numbers and prices inside the blocks
 * come from a small generator that starts from a constant seed in each call, so calls share no
 * state and may come in any order. The target is a size to aim for and not a limit, because the
 * head and footer are written whatever it is.
 */
#pragma once
// A deterministic page of roughly the requested size, shaped like a real shop or blog page: a full
// head (meta, Open Graph, JSON-LD, scripts, style sheets), navigation, articles with mixed English
// and Chinese text, links, images, lists, tables, inline script, and the usual sloppiness
// (unclosed <p> and <li>, misnested <b><i>, a "</div>" inside a script string).
#include <cstdint>
#include <string>

namespace bench_page {

inline std::string generated_page(std::size_t target_bytes) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        // The 32-bit product wraps, which is the modulus of this linear congruential generator.
        // Its lowest bits repeat after short cycles, so the shift drops eight of them before the
        // remainder is taken. n must not be zero.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    static const char* words[] = {"running", "shoes", "guide", "best", "the", "for", "and", "light",
                                  "trail", "review", "2024", "comfort", "price", "fit", "with", "of"};
    auto sentence = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i) s += ' ';
            // The 16 is the length of words; change both together.
            s += words[next(16)];
        }
        return s + ". ";
    };

    std::string p;
    // The spare 4096 bytes leave room for the head, the footer and the last block, so the string
    // need not be copied as it grows.
    p.reserve(target_bytes + 4096);
    // The title and the canonical address appear again as literals in run_audit of
    // bench/seo_audit.cpp, so a change here needs the same change there.
    p += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>Best Running Shoes 2024: Trail and Road Buying Guide | Shop</title>"
         "<meta name=\"description\" content=\"Compare the best running shoes of 2024 for trail and road, "
         "with prices, fit notes and comfort ratings from our testers.\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta property=\"og:title\" content=\"Best Running Shoes\"><meta property=\"og:type\" content=\"article\">"
         "<meta property=\"og:image\" content=\"https://shop.example/og.png\"><meta name=\"author\" content=\"A. Writer\">"
         "<link rel=\"canonical\" href=\"https://shop.example/guides/running-shoes\">"
         "<link rel=\"stylesheet\" href=\"/static/site.css\"><link rel=\"preload\" as=\"style\" href=\"/static/font.css\">"
         "<script src=\"/static/app.js\" defer></script>"
         "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":[\"Article\",\"WebSite\"],"
         "\"headline\":\"Best Running Shoes\",\"potentialAction\":{\"@type\":\"SearchAction\"}}</script>"
         "<style>body{font:16px/1.5 sans-serif}.card>a{color:#333}</style></head>\n<body>"
         "<header><nav aria-label=\"breadcrumb\"><ol class=\"breadcrumb\"><li><a href=\"/\">Home</a>"
         "<li><a href=\"/guides\">Guides</a></ol></nav></header><main>";
    p += "<h1>Best Running Shoes 2024</h1>";
    int block = 0;
    // Adding to the size instead of subtracting from the target keeps a small unsigned target from
    // wrapping: 500 ends the loop at once and gives head and footer only. For 10,000 the last
    // block starts below 8,800 bytes.
    while (p.size() + 1200 < target_bytes) {
        switch (block++ % 5) {
        case 0:
            p += "<article class=\"card\"><h2>" + sentence(4) + "</h2><p>" + sentence(14) + sentence(9) +
                 "<b>" + sentence(3) + "<i>" + sentence(2) + "</b>" + sentence(2) + "</i><p>" + sentence(12) +
                 "跑步鞋的选购指南，舒适与价格。 <a href=\"/p/" + std::to_string(next(5000)) + "\">more</a></article>\n";
            break;
        case 1:
            p += "<section><h3>" + sentence(3) + "</h3><ul>";
            for (int i = 0; i < 6; ++i)
                p += "<li><a href=\"/c/" + std::to_string(next(900)) + "?page=" + std::to_string(i) + "\">" +
                     sentence(3) + "</a>";
            p += "</ul></section>\n";
            break;
        case 2:
            p += "<figure><img src=\"/img/" + std::to_string(next(9000)) + ".jpg\" alt=\"" + sentence(3) +
                 "\" loading=\"lazy\" width=\"640\" height=\"480\"><figcaption>" + sentence(6) +
                 "</figcaption></figure><div class=\"ad\"><img src=\"/ad.gif\"></div>\n";
            break;
        case 3:
            // Cells and rows are left open, so the parser must close each one when the next
            // begins.
            p += "<table class=\"specs\"><tr><th>Model<th>Weight<th>Price";
            for (int i = 0; i < 4; ++i)
                p += "<tr><td>" + sentence(2) + "<td>" + std::to_string(200 + next(150)) + " g<td>$" +
                     std::to_string(80 + next(120));
            p += "</table>\n";
            break;
        default:
            // The "</div>" sits in script text, where only a closing script tag ends the element;
            // a parser that took it for markup would close an element of the page.
            p += "<p>Read <a href=\"https://other.example/review/" + std::to_string(next(300)) +
                 "\" rel=\"nofollow\">an outside review</a> &amp; compare &gt; prices &copy; 2024.</p>"
                 "<script>window.dataLayer=window.dataLayer||[];dataLayer.push({e:\"</div>\",n:" +
                 std::to_string(next(99)) + "});</script>\n";
            break;
        }
    }
    p += "</main><footer><p>&copy; 2024 Shop. <a href=\"/about\">About</a> <a href=\"/privacy\">Privacy</a>"
         "<time datetime=\"2024-05-01\">May 2024</time></footer></body></html>\n";
    return p;
}

}  // namespace bench_page
