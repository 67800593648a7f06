// Checks 13 to 19: lazy loading, content length, readability, text-to-HTML ratio, external link
// attributes, Schema.org markup and breadcrumb navigation.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "net/url.hpp"
#include "seo/audit_internal.hpp"
#include "seo/text_counts.hpp"

namespace tessaloom::seo::audit {
namespace {

// The hints are raw strings so that HTML attributes keep their quotes. Such a string ends at the
// first closing parenthesis followed by a quote, so a hint must not contain that pair.
constexpr CheckTexts kLazy{
    "⑬ 懒加载优化", "⑬ Lazy Loading",
    R"(对首屏外图片加 loading="lazy" 与 decoding="async"：<img src="x.jpg" loading="lazy" decoding="async" alt="...">)",
    R"(Add loading="lazy" and decoding="async" to below-the-fold images: <img src="x.jpg" loading="lazy" decoding="async" alt="...">)"};

// The 1000 words and 1500 characters named here are the borders at which length_check turns from
// warning to good, so they must change together.
constexpr CheckTexts kLength{
    "⑭ 内容长度", "⑭ Content Length",
    "英文站正文扩充到 1000+ 词（中文 1500+ 字符），覆盖用户真实搜索意图，使用小标题、列表与示例提升可读性。",
    "Expand English body to 1000+ words (Chinese 1500+ chars) covering real search intent; use subheadings, lists and examples for readability."};

constexpr CheckTexts kReadability{
    "⑮ 可读性评分", "⑮ Readability",
    "缩短长句、使用常见词汇、增加小标题与短段落，将 Flesch 可读性提升到 60 以上（英文内容 SEO 的重要体验指标）。",
    "Shorten long sentences, use common vocabulary, and add subheadings to raise Flesch readability above 60 (a key experience signal for English content SEO)."};

constexpr CheckTexts kRatio{
    "⑯ 文本/HTML 比例", "⑯ Text/HTML Ratio",
    "精简内联 JS/CSS 或外链到独立文件，减少 HTML 体积、提升文本占比（注意含大量内联 JS 的框架页此指标会偏低）。",
    "Minify or externalize inline JS/CSS to shrink HTML and raise text ratio (note: JS-heavy framework pages score low by nature)."};

constexpr CheckTexts kExternal{
    "⑰ 外链属性", "⑰ External Link Attributes",
    R"(对不信任/付费/用户生成内容的外链加 rel="nofollow"/"sponsored"/"ugc"，但对权威来源的正常引用应保留 dofollow，避免一刀切。)",
    R"(Mark untrusted/paid/UGC links with rel="nofollow"/"sponsored"/"ugc", but keep dofollow for legitimate citations of authoritative sources — avoid a blanket nofollow policy.)"};

constexpr CheckTexts kSchema{
    "⑱ Schema.org 标记", "⑱ Schema.org Markup",
    R"(除 JSON-LD 外，也可为关键元素加微数据：<div itemscope itemtype="https://schema.org/Product">…</div>)",
    R"(Beyond JSON-LD, add microdata to key elements: <div itemscope itemtype="https://schema.org/Product">…</div>)"};

constexpr CheckTexts kBreadcrumb{
    "⑲ 面包屑导航", "⑲ Breadcrumb Navigation",
    R"(用语义化结构标记层级：<nav aria-label="breadcrumb"><ol><li><a href="/">首页</a></li>…</ol></nav>，并加 BreadcrumbList JSON-LD。)",
    R"(Mark hierarchy semantically: <nav aria-label="breadcrumb"><ol><li><a href="/">Home</a></li>…</ol></nav>, plus BreadcrumbList JSON-LD.)"};

// Verdict numbers are stored with a crawl's pages: new verdicts go at the end of a table.
namespace lazy {
// Each name is the index of its row in verdicts, so the two must stay in the same order; the other
// enums here work the same way.
enum : std::uint8_t { no_images, used, unused };
constexpr Verdict verdicts[] = {
    {Status::good, "页面无图片，无需懒加载", "No images on page, lazy loading not required"},
    {Status::good, "{}/{} 张图片使用了懒加载", "{}/{} images use lazy loading"},
    {Status::warning, "图片未使用 lazy loading，影响页面加载速度", "Images do not use lazy loading, hurting page load speed"},
};
}  // namespace lazy

namespace length {
// Two ladders of four steps, words for English pages and characters for the rest; length_check
// picks the ladder first and then the step.
enum : std::uint8_t { words_thin, words_short, words_acceptable, words_substantial,
                      chars_thin, chars_short, chars_acceptable, chars_substantial };
// Replaces the general error wording in both languages for the two thin verdicts.
constexpr std::string_view kSevereZh = "严重不足";
constexpr std::string_view kSevereEn = "Severely insufficient";
constexpr Verdict verdicts[] = {
    {Status::error, "页面正文过短 ({} 词)，内容极度薄弱", "Page body too short ({} words), content is extremely thin",
     kSevereZh, kSevereEn},
    {Status::warning, "页面正文偏短 ({} 词)，建议 ≥1000 词", "Page body is short ({} words), recommended ≥1000"},
    {Status::good, "页面正文 {} 词，内容尚可", "Page body {} words, content is acceptable"},
    {Status::good, "页面正文 {} 词，内容充实", "Page body {} words, content is substantial"},
    {Status::error, "页面正文过短 ({} 字符)，内容极度薄弱", "Page body too short ({} chars), content is extremely thin",
     kSevereZh, kSevereEn},
    {Status::warning, "页面正文偏短 ({} 字符)，建议 >1500 字符", "Page body is short ({} chars), recommended >1500"},
    {Status::good, "页面正文 {} 字符，内容尚可", "Page body {} chars, content is acceptable"},
    {Status::good, "页面正文 {} 字符，内容充实", "Page body {} chars, content is substantial"},
};
}  // namespace length

namespace readability {
enum : std::uint8_t { not_english, too_short, low, fair, good, excellent };
constexpr Verdict verdicts[] = {
    {Status::info, "非英文内容，可读性评分仅适用于英文页面",
     "Non-English content; readability score applies only to English pages"},
    {Status::info, "正文过短，无法计算可读性", "Body too short to compute readability"},
    {Status::warning, "可读性偏低 (Flesch {})，句子偏长或词汇复杂，普通读者理解困难",
     "Low readability (Flesch {}); sentences too long or vocabulary too complex"},
    {Status::warning, "可读性一般 (Flesch {})，建议优化为 60+ 以覆盖大众读者",
     "Fair readability (Flesch {}); aim for 60+ for a general audience"},
    {Status::good, "可读性良好 (Flesch {})，多数读者可流畅阅读",
     "Good readability (Flesch {}); most readers can follow easily"},
    {Status::good, "可读性优秀 (Flesch {})，通俗易懂", "Excellent readability (Flesch {}); very easy to read"},
};
}  // namespace readability

namespace ratio {
enum : std::uint8_t { low, normal, good };
constexpr Verdict verdicts[] = {
    {Status::warning, "文本/HTML 比例过低 ({}%)，可能代码过于冗余", "Text/HTML ratio too low ({}%), code may be too redundant"},
    {Status::good, "文本/HTML 比例正常 ({}%)", "Text/HTML ratio is normal ({}%)"},
    {Status::good, "文本/HTML 比例良好 ({}%)", "Text/HTML ratio is good ({}%)"},
};
}  // namespace ratio

namespace external {
enum : std::uint8_t { none, all_nofollow, mixed };
constexpr Verdict verdicts[] = {
    {Status::info, "无外部链接；适当引用权威外链可提升内容可信度",
     "No external links; citing authoritative sources can boost content credibility"},
    {Status::warning, "{} 个外链全部 nofollow；引用权威来源时建议保留 dofollow 以传递信任",
     "All {} external links are nofollow; keep dofollow when citing authoritative sources to pass trust"},
    // Values: the nofollow count, then all external links.
    {Status::good, "{} 个外链中 {} 个 nofollow，属性使用合理", "{} of {} external links use nofollow; attribute usage is reasonable",
     {}, {}, Values::reversed_in_zh},
};
}  // namespace external

constexpr Verdict kSchemaVerdicts[] = {
    {Status::good, "已使用 Schema.org 标记", "Schema.org markup is used"},
    {Status::warning, "缺少 Schema.org 结构化标记", "Missing Schema.org structured markup"},
};

// Missing breadcrumbs are only a suggestion, scored 8, where missing markup above is a warning,
// scored 5.
constexpr Verdict kBreadcrumbVerdicts[] = {
    {Status::good, "检测到面包屑导航，有利于结构化和用户体验", "Breadcrumb navigation detected, improving structure and UX"},
    {Status::info, "未检测到面包屑导航，建议添加", "No breadcrumb navigation detected, recommended to add"},
};

AuditFinding lazy_check(const Context& c) {
    const std::size_t total = c.found.images.size();
    if (total == 0) return finding(13, lazy::no_images);
    // One lazy image is enough for the good verdict: 1 of 40 passes, and the text shows both
    // counts.
    const std::size_t n = c.found.lazy_images.size();
    if (n > 0) return finding(13, lazy::used, {n, total});
    return finding(13, lazy::unused);
}

AuditFinding length_check(Context& c, const TextCounts& t) {
    // Kept in the context for readability_check. Equal counts are not English, so a page with
    // neither words nor CJK characters is measured in characters.
    c.english_page = t.cjk < t.words;
    if (c.english_page) {
        const std::size_t w = t.words;
        // Each limit belongs to the better step: 299 words are thin, 300 short, 1000 acceptable
        // and 2000 substantial. The character limits below work likewise.
        if (w < 300) return finding(14, length::words_thin, {w});
        if (w < 1000) return finding(14, length::words_short, {w});
        if (w < 2000) return finding(14, length::words_acceptable, {w});
        return finding(14, length::words_substantial, {w});
    }
    const std::size_t v = t.chars;
    if (v < 600) return finding(14, length::chars_thin, {v});
    if (v < 1500) return finding(14, length::chars_short, {v});
    if (v < 5000) return finding(14, length::chars_acceptable, {v});
    return finding(14, length::chars_substantial, {v});
}

AuditFinding readability_check(const Context& c, const TextCounts& t) {
    if (!c.english_page) return finding(15, readability::not_english);
    const std::size_t w = t.words;
    // This also keeps zero out of the division by words below, since w is at least 10 from here
    // on.
    if (w < 10) return finding(15, readability::too_short);
    const std::size_t y = t.syllables;
    const double words = static_cast<double>(w);
    // Text without any sentence end counts as one sentence. That avoids dividing by zero and
    // scores the text as one very long sentence: 100 words then cost 101.5 points.
    const double sentences = static_cast<double>(t.sentence_ends == 0 ? 1 : t.sentence_ends);
    // The Flesch reading ease formula: long sentences and many syllables per word both lower the
    // score. With 100 words, 5 sentences and 150 syllables it is 206.835 - 20.3 - 126.9 = 59.635.
    // Nothing clamps it, so it can go below 0 or above 100.
    const double f = (words / sentences) * (-1.015) + 206.835 + (static_cast<double>(y) / words) * (-84.6);
    // Whole number, halves to the even neighbour, a negative score keeps its sign ("-0").
    std::vector<std::string> shown{fmt::format("{:.0f}", f)};
    // The unrounded score decides: 59.635 is shown as 60 and still gets the good verdict, not
    // excellent.
    if (f < 30) return finding(15, readability::low, std::move(shown));
    if (f < 50) return finding(15, readability::fair, std::move(shown));
    if (f < 60) return finding(15, readability::good, std::move(shown));
    return finding(15, readability::excellent, std::move(shown));
}

AuditFinding ratio_check(const Context& c) {
    // Measured in bytes, not characters, so a Chinese character in UTF-8 usually weighs three. The
    // size it is divided by comes from the parsed document, not from the raw source in c.html.
    const double text_bytes = static_cast<double>(c.visible_text.size());
    std::size_t html_bytes = c.document.serialized_size();
    // A size of 0 would divide by zero; with 1 the ratio stays finite.
    if (html_bytes == 0) html_bytes = 1;
    const double r = text_bytes / static_cast<double>(html_bytes) * 100.0;
    std::vector<std::string> shown{fmt::format("{:.1f}", r)};
    // Decided before rounding: 9.96 is shown as 10.0 but is low. Exactly 10 and exactly 25 are
    // both normal.
    if (r < 10) return finding(16, ratio::low, std::move(shown));
    if (r <= 25) return finding(16, ratio::normal, std::move(shown));
    return finding(16, ratio::good, std::move(shown));
}

AuditFinding external_links_check(const Context& c) {
    std::string page_host;
    // When the page's own address yields no host, no link can be recognised as internal, and each
    // absolute one with a host counts as external.
    bool has_page_host = false;
    if (const auto page = net::Url::parse(c.url); page && !page->host().empty()) {
        page_host = ascii_lower(page->host());
        has_page_host = true;
    }
    std::size_t external = 0;
    std::size_t nofollow = 0;
    for (const html::Node& a : c.found.links) {
        const std::string_view href = a.attr("href").value_or("");
        // Relative links, mailto links and a missing href, read as empty text, end here without
        // being counted.
        if (!href.starts_with("http://") && !href.starts_with("https://")) continue;
        const auto link = net::Url::parse(href);
        if (!link || link->host().empty()) continue;
        // Hosts are compared whole and without regard to case, so a subdomain of the page's host
        // counts as external.
        if (has_page_host && ascii_lower(link->host()) == page_host) continue;
        ++external;
        // A substring test, as rel may hold several words: "noopener nofollow" counts.
        if (const auto rel = a.attr("rel"); rel && rel->find("nofollow") != std::string_view::npos) ++nofollow;
    }
    if (external == 0) return finding(17, external::none);
    // Must follow the test for zero, since 0 == 0 would report a page without external links as
    // all nofollow.
    if (nofollow == external) return finding(17, external::all_nofollow, {external});
    return finding(17, external::mixed, {nofollow, external});
}

AuditFinding schema_check(const Context& c) {
    // Either source is enough; absent needs both to be empty.
    return finding(18, c.items.empty() && c.found.microdata.empty() ? presence::absent : presence::present);
}

AuditFinding breadcrumb_check(const Context& c) {
    return finding(19, c.found.breadcrumb.empty() ? presence::absent : presence::present);
}

}  // namespace

// The row follows from the check number: spec_of subtracts 13 to find it, so the rows here and the
// numbers passed to finding above must agree.
const CheckSpec kContentChecks[7] = {
    {kLazy, lazy::verdicts},
    {kLength, length::verdicts},
    {kReadability, readability::verdicts},
    {kRatio, ratio::verdicts},
    {kExternal, external::verdicts},
    {kSchema, kSchemaVerdicts},
    {kBreadcrumb, kBreadcrumbVerdicts},
};

// Appends one finding per check, 13 to 19 in order. The text is counted once for both length and
// readability, and length_check must come first because it sets the c.english_page that
// readability_check reads.
void content_checks(Context& c, std::vector<AuditFinding>& out) {
    out.push_back(lazy_check(c));
    const TextCounts counts = count_text(c.visible_text);
    out.push_back(length_check(c, counts));
    out.push_back(readability_check(c, counts));
    out.push_back(ratio_check(c));
    out.push_back(external_links_check(c));
    out.push_back(schema_check(c));
    out.push_back(breadcrumb_check(c));
}

}  // namespace tessaloom::seo::audit
