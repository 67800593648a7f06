// Checks 1 to 12: title, description, h1, image alt texts, canonical, JSON-LD, viewport, Open
// Graph, internal links, URL shape, robots meta and semantic elements.
#include <string>

#include "base/text.hpp"
#include "net/url.hpp"
#include "seo/audit_internal.hpp"
#include "seo/structured_data.hpp"

namespace tessaloom::seo::audit {
namespace {

// Judges a page against the first twelve checks and appends one finding for each: a verdict number
// plus the values its sentence needs. A check pairs its texts with a verdict table, and an enum,
// either its own or the shared presence one, names the table's positions, so enum and table must
// keep the same order. The check functions run no selectors themselves; they read match lists and
// shared values that the context must already hold when page_checks starts. The structured-data
// check also writes to the context, leaving its items for a later check to reuse.
constexpr CheckTexts kTitle{
    "① Title 标签", "① Title Tag",
    "在 <head> 中添加唯一且包含核心关键词的 <title>，长度 45-60 字符，避免堆砌。示例：<title>2024 运动鞋选购指南 | 品牌名</title>",
    "Add a unique <title> in <head> containing the core keyword, 45-60 chars, no stuffing. e.g.: <title>2024 Sneaker Buying Guide | Brand</title>"};

// Texts holding HTML are raw literals so that their quotes need no escaping. The sequence of a
// closing parenthesis followed by a double quote ends such a literal, so it cannot appear inside
// the text.
constexpr CheckTexts kDescription{
    "② Meta 描述", "② Meta Description",
    R"(在 <head> 添加 <meta name="description" content="用 80-160 字概括页面核心内容，含关键词与行动号召">)",
    R"(Add <meta name="description" content="Summarize the page in 80-160 chars with keywords and a call to action"> in <head>)"};

constexpr CheckTexts kH1{
    "③ H1 标签", "③ H1 Tag",
    "每个页面仅用 1 个 <h1> 作为主标题，概括页面主题并包含核心关键词。<h1>运动鞋选购指南</h1>",
    "Use exactly one <h1> per page as the main heading with the core keyword. <h1>Sneaker Buying Guide</h1>"};

constexpr CheckTexts kImageAlt{
    "④ 图片 Alt 属性", "④ Image Alt Attributes",
    R"(为每张图片补充描述性 alt 文本，例如：<img src="product.jpg" alt="2024 款红色运动鞋正面实拍">；装饰性图片可用 alt="" 但勿留空属性。)",
    R"(Add descriptive alt text to each image, e.g.: <img src="product.jpg" alt="Front photo of red sneakers 2024">; use alt="" for decorative images but do not omit the attribute.)"};

constexpr CheckTexts kCanonical{
    "⑤ Canonical 标签", "⑤ Canonical Tag",
    R"(在 <head> 添加规范链接：<link rel="canonical" href="https://example.com/canonical-url">，避免重复内容分散权重。)",
    R"(Add a canonical link in <head>: <link rel="canonical" href="https://example.com/canonical-url"> to consolidate duplicate content signals.)"};

constexpr CheckTexts kStructuredData{
    "⑥ 结构化数据", "⑥ Structured Data",
    R"(用 JSON-LD 标注核心类型，例如 Article/Product/BreadcrumbList：<script type="application/ld+json">{ "@context":"https://schema.org", "@type":"Article" }</script>)",
    R"(Use JSON-LD for core types like Article/Product/BreadcrumbList: <script type="application/ld+json">{ "@context":"https://schema.org", "@type":"Article" }</script>)"};

constexpr CheckTexts kViewport{
    "⑦ 移动端优化", "⑦ Mobile Optimization",
    R"(在 <head> 添加 <meta name="viewport" content="width=device-width, initial-scale=1"> 启用移动端自适应。)",
    R"(Add <meta name="viewport" content="width=device-width, initial-scale=1"> in <head> for mobile responsiveness.)"};

constexpr CheckTexts kOpenGraph{
    "⑧ Open Graph 标签", "⑧ Open Graph Tags",
    "在 <head> 添加 OG 四件套：og:title / og:description / og:image / og:url，提升社交分享预览效果。",
    "Add OG quartet in <head>: og:title / og:description / og:image / og:url to improve social share previews."};

constexpr CheckTexts kInternalLinks{
    "⑨ 内链数量", "⑨ Internal Links",
    "在正文中用描述性锚文本链接到相关站内页面，传递权重并帮助用户延伸阅读。",
    "Use descriptive anchor text to link to related internal pages, passing link equity and aiding navigation."};

constexpr CheckTexts kUrl{
    "⑩ URL 结构", "⑩ URL Structure",
    "使用静态、短、含核心关键词的 URL 路径（英文或拼音），避免 ? 查询参数与过长路径。",
    "Use static, short, keyword-rich URL paths (english or pinyin), avoid ? query params and overly long paths."};

constexpr CheckTexts kRobots{
    "⑪ Robots 元标签", "⑪ Robots Meta",
    R"(如需限定抓取/索引，在 <head> 添加 <meta name="robots" content="index,follow">（默认可不加）。)",
    R"(If you need to restrict crawling/indexing, add <meta name="robots" content="index,follow"> in <head> (optional by default).)"};

constexpr CheckTexts kSemantic{
    "⑫ 语义化 HTML5", "⑫ Semantic HTML5",
    "用 <article>/<nav>/<main>/<header>/<footer>/<section> 替代纯 <div>，提升结构与可访问性。",
    "Replace plain <div> with <article>/<nav>/<main>/<header>/<footer>/<section> for better structure and accessibility."};

// Verdict numbers are stored with a crawl's pages: new verdicts go at the end of a table.
namespace title {
// The names are positions in the table below: too_short is 1 and must stay its second entry. The
// uint8_t base lets a name be passed to finding() as it is.
enum : std::uint8_t { missing, too_short, too_long, fine };
// The number of "{}" in both languages has to match the values the check passes: one for too_short
// and too_long, none for the other two.
constexpr Verdict verdicts[] = {
    {Status::error, "页面缺少 <title> 标签，严重影响搜索引擎排名", "Missing <title> tag, severely impacts search ranking"},
    {Status::warning, "标题过短 ({} 字符)，建议 45-60 字符", "Title too short ({} chars), recommended 45-60"},
    {Status::warning, "标题过长 ({} 字符)，建议 45-60 字符", "Title too long ({} chars), recommended 45-60"},
    {Status::good, "标题长度合理，有助于搜索引擎理解页面主题",
     "Title length is appropriate, helping search engines understand the page topic"},
};
}  // namespace title

namespace description {
enum : std::uint8_t { missing, too_short, too_long, fine };
constexpr Verdict verdicts[] = {
    {Status::error, "缺少 Meta 描述标签", "Missing Meta Description"},
    {Status::warning, "描述过短 ({} 字符)，建议 80-160 字符", "Description too short ({} chars), recommended 80-160"},
    {Status::warning, "描述过长 ({} 字符)，建议 80-160 字符", "Description too long ({} chars), recommended 80-160"},
    {Status::good, "描述长度合理，能很好地展示在搜索结果中",
     "Description length is appropriate and displays well in search results"},
};
}  // namespace description

namespace h1 {
// The order follows the count, zero, one, more than one, and not the severity; the good verdict
// sits in the middle.
enum : std::uint8_t { missing, one, several };
constexpr Verdict verdicts[] = {
    {Status::error, "页面缺少 H1 标签", "Page is missing an H1 tag"},
    {Status::good, "H1 标签使用正确，有助于搜索引擎理解页面结构",
     "H1 tag is used correctly, helping search engines understand page structure"},
    {Status::warning, "页面有 {} 个 H1 标签，建议每个页面只使用 1 个", "Page has {} H1 tags, recommended only 1 per page"},
};
}  // namespace h1

namespace image_alt {
enum : std::uint8_t { no_images, all_have_alt, some_missing };
// some_missing takes two values in the order of the text, first the images without alt text and
// then all images, so 2 out of 5 reads "2/5". Both languages use that order, so the default way of
// filling in values fits.
constexpr Verdict verdicts[] = {
    {Status::good, "页面无图片，无需 Alt 属性", "No images on page, Alt attributes not required"},
    {Status::good, "所有图片都有 Alt 属性", "All images have Alt attributes"},
    {Status::warning, "{}/{} 张图片缺少 Alt 属性", "{}/{} images are missing Alt attributes"},
};
}  // namespace image_alt

// Read through the shared presence numbers, so the good verdict has to stay first. Swapping the
// two entries would report a page with the tag as lacking it.
constexpr Verdict kCanonicalVerdicts[] = {
    {Status::good, "已设置 Canonical 标签，避免重复内容问题", "Canonical tag is set, avoiding duplicate content issues"},
    {Status::warning, "缺少 Canonical 标签，可能导致重复内容问题", "Missing Canonical tag, may cause duplicate content issues"},
};

constexpr Verdict kViewportVerdicts[] = {
    {Status::good, "已设置 Viewport，支持移动端适配", "Viewport is set, supports mobile adaptation"},
    {Status::error, "缺少 Viewport 设置，移动端体验差", "Missing Viewport setting, poor mobile experience"},
};

// Also a presence table, but the absent case is only info: without the tag, search engines fall
// back to their default behaviour, which is no defect of the page.
constexpr Verdict kRobotsVerdicts[] = {
    {Status::good, "已设置 Robots meta 标签", "Robots meta tag is set"},
    {Status::info, "未设置 Robots meta 标签，搜索引擎将使用默认行为",
     "Robots meta tag not set, search engines will use default behavior"},
};

namespace structured_data {
// configured and configured_types are both good outcomes. They are separate because only the
// second has a type list to put into its text.
enum : std::uint8_t { missing, configured, configured_types };
constexpr Verdict verdicts[] = {
    {Status::warning, "缺少 JSON-LD 结构化数据", "Missing JSON-LD structured data"},
    {Status::good, "已配置 JSON-LD 结构化数据", "JSON-LD structured data is configured"},
    {Status::good, "已配置 JSON-LD 结构化数据: {}", "JSON-LD structured data configured: {}"},
};
}  // namespace structured_data

namespace open_graph {
enum : std::uint8_t { missing, few, fine };
constexpr Verdict verdicts[] = {
    {Status::warning, "缺少 Open Graph 标签，社交分享预览效果差", "Missing Open Graph tags, poor social sharing preview"},
    {Status::warning, "仅有 {} 个 OG 标签，建议至少设置 og:title/description/image/url",
     "Only {} OG tags, recommended at least og:title/description/image/url"},
    {Status::good, "已设置 {} 个 Open Graph 标签，社交分享效果良好", "{} Open Graph tags set, good social sharing experience"},
};
}  // namespace open_graph

namespace internal_links {
enum : std::uint8_t { none, some };
constexpr Verdict verdicts[] = {
    {Status::warning, "页面无内链，不利于站内权重传递", "No internal links, hurting internal link equity passing"},
    {Status::good, "有 {} 个内链，有利于站内权重传递", "{} internal links, helping internal link equity passing"},
};
}  // namespace internal_links

namespace url_shape {
// Listed in the order url_check tests them; the first one that applies is the one reported.
enum : std::uint8_t { query, too_long, fine };
constexpr Verdict verdicts[] = {
    {Status::warning, "URL 包含查询参数，建议使用静态 URL", "URL contains query parameters, static URL recommended"},
    {Status::warning, "URL 路径偏长 ({} 字符)，建议控制在 75 字符以内",
     "URL path is too long ({} chars), recommended within 75 chars"},
    {Status::good, "URL 结构合理", "URL structure is reasonable"},
};
}  // namespace url_shape

namespace semantic {
enum : std::uint8_t { too_few, used };
constexpr Verdict verdicts[] = {
    {Status::warning, "语义化 HTML5 标签使用不足", "Insufficient use of semantic HTML5 tags"},
    {Status::good, "使用了 {} 个语义化 HTML5 标签", "{} semantic HTML5 tags used"},
};
}  // namespace semantic

// Counts characters and not bytes, so a Chinese title is measured by the same limits as an English
// one. Both limits are inclusive: 44 is too short, 45 and 60 are fine, 61 is too long. A count of
// 0 covers an empty title as well as an absent one, and has to be tested first because 0 is also
// below 45.
AuditFinding title_check(const Context& c) {
    const std::size_t n = char_count(c.title);
    if (n == 0) return finding(1, title::missing);
    if (n < 45) return finding(1, title::too_short, {n});
    if (n > 60) return finding(1, title::too_long, {n});
    return finding(1, title::fine);
}

// Works like title_check with the limits 80 and 160, both inclusive: 79 characters give too_short
// with the value 79, 160 give fine, 161 give too_long.
AuditFinding description_check(const Context& c) {
    const std::size_t n = char_count(c.description);
    if (n == 0) return finding(2, description::missing);
    if (n < 80) return finding(2, description::too_short, {n});
    if (n > 160) return finding(2, description::too_long, {n});
    return finding(2, description::fine);
}

// Looks only at how many h1 elements matched. An h1 without any text still counts here; its text
// is first read by the keyword check.
AuditFinding h1_check(const Context& c) {
    const std::size_t n = c.found.h1.size();
    if (n == 0) return finding(3, h1::missing);
    if (n == 1) return finding(3, h1::one);
    return finding(3, h1::several, {n});
}

// Goes through all images once, counting those without usable alt text and collecting their
// addresses. With five images of which two lack alt text, and one of those two has no src, the
// finding says 2/5 and carries one example.
AuditFinding image_alt_check(const Context& c) {
    const std::size_t total = c.found.images.size();
    std::size_t missing = 0;
    std::vector<std::string> examples;
    for (const html::Node& img : c.found.images) {
        const auto alt = img.attr("alt");
        // An alt that is empty or holds only whitespace counts as missing, just like an absent
        // one. The pointer-like test of alt comes first because it may hold no value.
        if (alt && !trim_unicode(*alt).empty()) continue;
        ++missing;
        // An image without src is still counted as missing but adds no example, so the list of
        // examples can be shorter than the count.
        if (const auto src = img.attr("src")) examples.emplace_back(*src);
    }
    // Has to come before the test of missing, which is also 0 on a page without images and would
    // give the verdict all_have_alt.
    if (total == 0) return finding(4, image_alt::no_images);
    if (missing == 0) return finding(4, image_alt::all_have_alt);
    AuditFinding r = finding(4, image_alt::some_missing, {missing, total});
    r.examples = std::move(examples);
    return r;
}

// Shared by checks 5, 7 and 11. Only whether something matched matters: neither the number of
// matches nor the content of the tag is looked at, so a robots tag with any content counts as
// present.
AuditFinding presence_check(std::uint8_t check, const std::vector<html::Node>& matches) {
    return finding(check, matches.empty() ? presence::absent : presence::present);
}

// Takes the context as mutable because it stores the extracted items there. The trust check,
// number 24, reads them again to look for entity types, so this check has to run before it.
AuditFinding structured_data_check(Context& c) {
    // Only the items' types are read here: the language of their parse notes does not matter.
    c.items = extract_structured_data(c.html, "en-US");
    if (c.items.empty()) return finding(6, structured_data::missing);
    std::string types;
    for (const StructuredDataItem& item : c.items) {
        // Items without a type are skipped before the separator is added, so no empty places
        // appear in the list. Types "Article", "" and "Product" become "Article, Product";
        // repeated types are kept.
        if (item.types.empty()) continue;
        if (!types.empty()) types += ", ";
        types += item.types;
    }
    // Items were found but none names a type, so the verdict without a "{}" is used; the other
    // would end in a colon with nothing after it.
    if (types.empty()) return finding(6, structured_data::configured);
    return finding(6, structured_data::configured_types, std::vector<std::string>{std::move(types)});
}

// Counts matched tags, not different properties: 1 to 3 tags are few and 4 are fine, even if
// og:image appears several times among them.
AuditFinding open_graph_check(const Context& c) {
    const std::size_t n = c.found.open_graph.size();
    if (n == 0) return finding(8, open_graph::missing);
    if (n <= 3) return finding(8, open_graph::few, {n});
    return finding(8, open_graph::fine, {n});
}

// Uses the count handed in with the context. The links in c.found are not filtered by site here,
// so their number would not be the same thing.
AuditFinding internal_links_check(const Context& c) {
    const std::size_t n = c.internal_link_count;
    if (n == 0) return finding(9, internal_links::none);
    return finding(9, internal_links::some, {n});
}

// Reports one problem at most, with the query first: an address that has a "?" and an overlong
// path gets only the query verdict, and its length is not measured.
AuditFinding url_check(const Context& c) {
    // Searches the address as given, before any parsing, so this also works for text that is not
    // an absolute URL.
    if (c.url.find('?') != std::string_view::npos) return finding(10, url_shape::query);
    // The path as a browser serialises it (non-ASCII already percent-encoded); the whole text when
    // the address is not an absolute URL.
    const auto parsed = net::Url::parse(c.url);
    // Percent-encoding makes non-ASCII paths long: a Chinese character of three UTF-8 bytes
    // becomes nine characters such as "%E4%B8%AD". A slash and eight of them make 73 and pass;
    // with nine it is 82, above the limit. A length of exactly 75 still passes.
    const std::size_t len = parsed ? char_count(parsed->pathname()) : char_count(c.url);
    if (len > 75) return finding(10, url_shape::too_long, {len});
    return finding(10, url_shape::fine);
}

// Counts elements, not kinds of element: two section elements are enough for used, while a single
// main gives too_few. That verdict's text has no "{}", so no count is passed.
AuditFinding semantic_check(const Context& c) {
    const std::size_t n = c.found.semantic.size();
    if (n <= 1) return finding(12, semantic::too_few);
    return finding(12, semantic::used, {n});
}

}  // namespace

// Position is check number minus one, so the rows must keep the order of the numbers passed to
// finding(). The header's extern declaration gives this const array external linkage; without it
// the array would be private to this translation unit. The spans refer to constexpr tables with
// static storage, so they stay valid for the whole run.
const CheckSpec kPageChecks[12] = {
    {kTitle, title::verdicts},
    {kDescription, description::verdicts},
    {kH1, h1::verdicts},
    {kImageAlt, image_alt::verdicts},
    {kCanonical, kCanonicalVerdicts},
    {kStructuredData, structured_data::verdicts},
    {kViewport, kViewportVerdicts},
    {kOpenGraph, open_graph::verdicts},
    {kInternalLinks, internal_links::verdicts},
    {kUrl, url_shape::verdicts},
    {kRobots, kRobotsVerdicts},
    {kSemantic, semantic::verdicts},
};

// Appends exactly twelve findings, since every check function returns one whatever the page holds.
// The calls follow the check numbers, which keeps a finding's place in this group in step with its
// row in kPageChecks.
void page_checks(Context& c, std::vector<AuditFinding>& out) {
    out.push_back(title_check(c));
    out.push_back(description_check(c));
    out.push_back(h1_check(c));
    out.push_back(image_alt_check(c));
    out.push_back(presence_check(5, c.found.canonical));
    // The only call here that changes the context; it fills c.items.
    out.push_back(structured_data_check(c));
    out.push_back(presence_check(7, c.found.viewport));
    out.push_back(open_graph_check(c));
    out.push_back(internal_links_check(c));
    out.push_back(url_check(c));
    out.push_back(presence_check(11, c.found.robots));
    out.push_back(semantic_check(c));
}

}  // namespace tessaloom::seo::audit
