// Checks 20 to 25: language declaration, search-box structured data, keyword coverage, image
// richness, trust signals and HTTP security headers.
#include <set>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.hpp"
#include "seo/audit_internal.hpp"

namespace tessaloom::seo::audit {
namespace {

// Judges the last six checks, from the declared language to the response headers, and appends one
// finding for each. It depends on earlier groups having run on the same context: the trust check
// reads the structured-data items stored by check 6, and the keyword check reads the page-language
// decision made by check 14. The functions here only read the context. Small helpers take the
// first text of an element, cut UTF-8 text by characters and derive keywords when none are
// configured.
constexpr CheckTexts kLanguage{
    "⑳ 语言声明", "⑳ Language Declaration",
    R"(在 <html> 标签声明主语言：<html lang="zh-CN">（英文页用 lang="en"）。)",
    R"(Declare the primary language on <html>: <html lang="zh-CN"> (use lang="en" for English pages).)"};

constexpr CheckTexts kSearchBox{
    "㉑ 搜索框 Schema", "㉑ Search Box Schema",
    R"(在 WebSite JSON-LD 内加 potentialAction: { "@type": "SearchAction", "target": "...?q={search_term_string}" } 启用站内搜索框富媒体。)",
    R"(Add potentialAction: { "@type": "SearchAction", "target": "...?q={search_term_string}" } inside WebSite JSON-LD to enable Sitelinks search box.)"};

constexpr CheckTexts kKeywords{
    "㉒ 关键词覆盖", "㉒ Keyword Coverage",
    "确保每个目标关键词自然出现在 <title>、H1 与正文首段中；覆盖不完整的词应优先补充，避免堆砌。",
    "Ensure each target keyword appears naturally in <title>, H1 and the opening text; prioritize missing keywords without stuffing."};

constexpr CheckTexts kImages{
    "㉓ 配图丰富度", "㉓ Image Richness",
    "长文穿插与主题相关的高质量图片/图表/截图，配 alt 文本，提升阅读体验与停留时长。",
    "Insert topic-relevant high-quality images/charts/screenshots with alt text in long articles to improve UX and dwell time."};

constexpr CheckTexts kTrust{
    "㉔ E-E-A-T 信任", "㉔ E-E-A-T Trust",
    R"(补齐信任信号：明确作者（<meta name="author"> 或 rel="author"）、发布/更新日期（<time datetime="">）、组织/个人实体（Organization/Person JSON-LD 或 sameAs）。)",
    R"(Add trust signals: explicit author (<meta name="author"> or rel="author"), publish/update dates (<time datetime="">), and entity markup (Organization/Person JSON-LD with sameAs).)"};

constexpr CheckTexts kHeaders{
    "㉕ HTTP 安全响应头", "㉕ HTTP Security Headers",
    "在 Web 服务器配置 6 项安全响应头：Strict-Transport-Security、Content-Security-Policy、X-Content-Type-Options、X-Frame-Options、Referrer-Policy、Permissions-Policy。",
    "Configure 6 security response headers on the web server: Strict-Transport-Security, Content-Security-Policy, X-Content-Type-Options, X-Frame-Options, Referrer-Policy, Permissions-Policy."};

// Verdict numbers are stored with a crawl's pages: new verdicts go at the end of a table.
constexpr Verdict kLanguageVerdicts[] = {
    {Status::good, "已声明页面语言", "Page language is declared"},
    {Status::warning, "缺少 lang 属性声明", "Missing lang attribute declaration"},
};

// A presence table, so the detected case stays first. The absent case is info and not a warning.
constexpr Verdict kSearchBoxVerdicts[] = {
    {Status::good, "检测到 SearchAction Schema (站内搜索框)", "SearchAction Schema detected (site search box)"},
    {Status::info, "未配置 SearchAction Schema，不利于搜索框直显", "SearchAction Schema not configured, hurting search box display"},
};

namespace keywords {
// Positions in the table below, not the order of the tests: keyword_check tests for covered before
// absent, and partial is what remains.
enum : std::uint8_t { none_set, covered, absent, partial };
constexpr Verdict verdicts[] = {
    {Status::info, "未设置目标关键词，请在设置-关键词覆盖中填写（每行一个），以启用精确的关键词覆盖检测",
     "No target keywords set; add them in Settings > Keyword Coverage (one per line) to enable precise coverage checks"},
    {Status::good, "目标关键词已覆盖 Title、H1 与正文首段（{}/{}）", "Target keywords covered in Title, H1 and opening text ({}/{})"},
    {Status::error, "目标关键词均未出现在 Title/H1 中（共 {} 个）", "None of the {} target keywords appear in Title/H1"},
    {Status::warning, "部分关键词未完全覆盖：{} 未出现在 Title/H1", "{} keyword(s) missing from Title/H1"},
};
}  // namespace keywords

namespace images {
enum : std::uint8_t { some, long_without, short_without };
constexpr Verdict verdicts[] = {
    {Status::good, "页面含 {} 张图片", "Page contains {} images"},
    {Status::warning, "长文本内容无配图，用户体验不佳", "Long text content without images, poor UX"},
    {Status::good, "短内容无需图片，正常", "Short content without images, normal"},
};
}  // namespace images

namespace trust {
enum : std::uint8_t { enough, one, none };
// Only enough takes a value. The verdict one needs none, since its text already says that a single
// signal was found.
constexpr Verdict verdicts[] = {
    {Status::good, "已具备 {} 项信任信号（作者/发布日期/实体标记）", "{} trust signals present (author/date/entity markup)"},
    {Status::warning, "信任信号不足（仅作者/日期/实体其一），建议补齐作者信息与发布/更新日期",
     "Insufficient trust signals (only one of author/date/entity); add author info and publish/update dates"},
    {Status::warning, "缺少 E-E-A-T 信任信号：无作者、无发布/更新日期、无组织实体标记",
     "Missing E-E-A-T trust signals: no author, no publish/update date, no organization entity markup"},
};
}  // namespace trust

namespace headers {
enum : std::uint8_t { all, missing };
// The text speaks of 6 headers, as do the fix texts, so they have to change together with the list
// in headers_check. The two empty braces keep the usual status words and are there to reach the
// last field.
constexpr Verdict verdicts[] = {
    {Status::good, "已配置全部 6 项关键 HTTP 安全响应头", "All 6 critical HTTP security headers are configured"},
    // Values: the missing headers' names.
    {Status::warning, "缺失 {} 项：{}", "{} missing: {}", {}, {}, Values::counted_list},
};
}  // namespace headers

// Only the attribute's presence on the first html element is tested; its value is not read. The
// emptiness test has to come first because front() on an empty vector is undefined.
AuditFinding language_check(const Context& c) {
    const bool declared = !c.found.root.empty() && c.found.root.front().has_attr("lang");
    return finding(20, declared ? presence::present : presence::absent);
}

// A plain substring search in the script's text nodes, independent of the parsed items in the
// context. The word therefore counts wherever it stands in the script, and the JSON need not
// parse. Both loops stop at the first hit.
AuditFinding search_box_check(const Context& c) {
    bool found = false;
    for (const html::Node& script : c.found.jsonld_scripts) {
        for (html::Node t = script.first_child(); t && !found; t = t.next_sibling())
            found = t.is_text() && t.text().find("SearchAction") != std::string_view::npos;
        if (found) break;
    }
    return finding(21, found ? presence::present : presence::absent);
}

// The first text node inside an element, in document order (template contents left out).
std::string_view first_text(html::Node element) {
    // Walks the subtree without recursion: down to the first child, else on to the next sibling,
    // else up until an ancestor has one. In an h1 holding an empty span and then a b with "Shoes",
    // it passes the span, enters the b and returns "Shoes". Only one node is returned, so "Red "
    // followed by a b with "shoes" gives just "Red ".
    html::Node n = element.first_child();
    while (n) {
        if (n.is_text()) return n.text();
        // Elements without children and templates are not entered; the walk goes on behind them.
        if (n.is_element() && !n.is("template") && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != element && !n.next_sibling()) n = n.parent();
        // Climbing back to the starting element means that its subtree is used up. Stopping here
        // keeps the walk from moving on to that element's own siblings.
        if (n == element) break;
        n = n.next_sibling();
    }
    return {};
}

// The first `count` characters of UTF-8 text (all of it when shorter).
std::string_view first_chars(std::string_view s, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character.
        // The cut is made at the start of character count + 1 and cannot split one: for "中文A" and
        // a count of 2, the starts are at 0, 3 and 6, and the first six bytes are returned.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == count) return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

bool is_ascii_alnum(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// Splits a heading or title into words to look for. An English page gives its runs of at least
// four ASCII letters or digits: "Red Sneaker Guide 2024" becomes "sneaker", "guide" and "2024".
// Other pages are cut into pieces of two characters that do not overlap: "运动鞋指南" becomes "运动",
// "鞋指" and "南". Repeated words stay in the list and count each time.
std::vector<std::string> derived_keywords(std::string_view source, bool english_page) {
    std::vector<std::string> out;
    if (english_page) {
        for (std::size_t i = 0; i < source.size();) {
            if (!is_ascii_alnum(source[i])) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < source.size() && is_ascii_alnum(source[j])) ++j;
            if (j - i >= 4) out.push_back(ascii_lower(source.substr(i, j - i)));
            i = j;
        }
        return out;
    }
    // Pieces of two characters. They are lower-cased like the texts they are looked for in;
    // otherwise a piece holding a capital letter could never be found.
    while (!source.empty()) {
        const std::string_view piece = first_chars(source, 2);
        out.push_back(ascii_lower(piece));
        // The loop ends because a piece taken from non-empty text is at least one byte long, even
        // when the text is not valid UTF-8.
        source.remove_prefix(piece.size());
    }
    return out;
}

// Looks for each keyword in the title, the first h1 and the opening 600 characters of the visible
// text, then picks a verdict from the counts. Keywords and texts are all lower-cased with
// ascii_lower, so ASCII case does not matter. It is a substring search: "shoe" is found in
// "shoes".
AuditFinding keyword_check(const Context& c) {
    const std::string_view h1 = c.found.h1.empty() ? std::string_view() : trim_unicode(first_text(c.found.h1.front()));
    const std::string in_title = ascii_lower(c.title);
    const std::string in_h1 = ascii_lower(h1);
    const std::string in_opening = ascii_lower(first_chars(c.visible_text, 600));

    std::vector<std::string> kw;
    if (!c.keywords.empty()) {
        for (const std::string& k : c.keywords) {
            const std::string_view t = trim_unicode(k);
            // Blank entries are dropped because find() reports an empty string as present in any
            // text. If every configured entry is blank, the list stays empty and the verdict is
            // none_set; derived keywords are not used instead.
            if (!t.empty()) kw.push_back(ascii_lower(t));
        }
    } else {
        // Derived words come from the h1, or from the title when the h1 has no text. Each is
        // therefore found at least in its own source, and the verdict absent can only arise from
        // configured keywords.
        kw = derived_keywords(h1.empty() ? c.title : h1, c.english_page);
    }

    const std::size_t n = kw.size();
    std::size_t a = 0, b = 0, d = 0, m = 0;
    for (const std::string& k : kw) {
        const bool t = in_title.find(k) != std::string::npos;
        const bool h = in_h1.find(k) != std::string::npos;
        // a counts keywords found in the title, b those in the h1, d those in the opening text and
        // m those in neither title nor h1. A bool adds 0 or 1.
        a += t;
        b += h;
        d += in_opening.find(k) != std::string::npos;
        m += !t && !h;
    }
    if (n == 0) return finding(22, keywords::none_set);
    // Each place needs at least one keyword, not necessarily the same one. With "shoes" in title
    // and opening and "guide" only in the h1, a, b and d are all 1 and the text shows 1/2, the
    // title's share.
    if (a > 0 && b > 0 && d > 0) return finding(22, keywords::covered, {a, n});
    // The opening text does not help here: keywords that occur only there still give absent.
    if (a == 0 && b == 0) return finding(22, keywords::absent, {n});
    // For example, of three keywords one is in the title and none in the h1: a is 1, b is 0 and m
    // is 2, so 2 are reported.
    return finding(22, keywords::partial, {m});
}

AuditFinding images_check(const Context& c) {
    const std::size_t t = c.found.images.size();
    if (t > 0) return finding(23, images::some, {t});
    // Length is the size of the page's HTML in bytes, markup included: 500 is still short, 501 is
    // long.
    if (c.html.size() >= 501) return finding(23, images::long_without);
    return finding(23, images::short_without);
}

// Up to three signals count: author, date and one entity type from the structured data. If check 6
// has not filled c.items, the entity signal cannot be found.
AuditFinding trust_check(const Context& c) {
    std::size_t n = 0;
    n += !c.found.author.empty();
    n += !c.found.date.empty();
    for (const StructuredDataItem& item : c.items) {
        const std::string& t = item.types;
        // Substring tests, so a more specific type such as "NewsMediaOrganization" and a list of
        // several types match too.
        if (t.find("Organization") != std::string::npos || t.find("Person") != std::string::npos ||
            t.find("WebSite") != std::string::npos) {
            ++n;
            // Entities count once however many items name one, which keeps the total at 3 or
            // below.
            break;
        }
    }
    if (n >= 2) return finding(24, trust::enough, {n});
    if (n == 1) return finding(24, trust::one);
    return finding(24, trust::none);
}

// Unicode lower-casing (header names are ASCII in practice; anything else goes through ICU).
std::string lower_name(std::string_view name) {
    for (char ch : name)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            // One non-ASCII byte sends the whole name through ICU. The root locale keeps the
            // result independent of the machine's language settings; under Turkish rules, for
            // instance, "I" would not become "i".
            std::string out;
            icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
                .toLower(icu::Locale::getRoot())
                .toUTF8String(out);
            return out;
        }
    return ascii_lower(name);
}

// Compares names only, so a header with an empty value counts as present. Missing ones are listed
// in the order of kWanted; with no headers at all, all six are listed.
AuditFinding headers_check(const Context& c) {
    // The first text is the key and must be lower case, since it is compared with lower-cased
    // names; the second is what the reader sees.
    static constexpr std::pair<std::string_view, std::string_view> kWanted[] = {
        {"strict-transport-security", "HSTS"},
        {"content-security-policy", "Content-Security-Policy (CSP)"},
        {"x-content-type-options", "X-Content-Type-Options"},
        {"x-frame-options", "X-Frame-Options"},
        {"referrer-policy", "Referrer-Policy"},
        {"permissions-policy", "Permissions-Policy"},
    };
    // The transparent std::less<> lets contains() take a string_view without building a string for
    // each lookup.
    std::set<std::string, std::less<>> present;
    for (const auto& [name, value] : c.headers) present.insert(lower_name(name));
    std::vector<std::string> missing;
    for (const auto& [header, display] : kWanted)
        if (!present.contains(header)) missing.emplace_back(display);
    if (missing.empty()) return finding(25, headers::all);
    // Passes just the names. The verdict's counted_list setting takes the number for the first
    // "{}" from the length of the list.
    return finding(25, headers::missing, std::move(missing));
}

}  // namespace

// Row 0 is check 20 and row 5 is check 25, so a row's place is the check number minus 20.
const CheckSpec kSignalChecks[6] = {
    {kLanguage, kLanguageVerdicts}, {kSearchBox, kSearchBoxVerdicts}, {kKeywords, keywords::verdicts},
    {kImages, images::verdicts},    {kTrust, trust::verdicts},         {kHeaders, headers::verdicts},
};

// Call this after the page and content groups, with the same context. It appends six findings in
// the order of the rows above.
void signal_checks(Context& c, std::vector<AuditFinding>& out) {
    out.push_back(language_check(c));
    out.push_back(search_box_check(c));
    out.push_back(keyword_check(c));
    out.push_back(images_check(c));
    out.push_back(trust_check(c));
    out.push_back(headers_check(c));
}

}  // namespace tessaloom::seo::audit
