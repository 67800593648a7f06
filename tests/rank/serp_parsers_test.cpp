// Reading Bing and Google results pages: saved fixture pages and small inline cases.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rank/serp_parsers.hpp"

namespace {

using tessaloom::rank::normalize_google_result_url;
using tessaloom::rank::parse_bing_serp;
using tessaloom::rank::parse_google_serp;
using tessaloom::rank::SerpResult;
using Results = std::vector<SerpResult>;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/rank/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

void expect_results(const Results& got, const Results& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].url, want[i].url) << what << " #" << i;
        EXPECT_EQ(got[i].title, want[i].title) << what << " #" << i;
        EXPECT_EQ(got[i].snippet, want[i].snippet) << what << " #" << i;
    }
}

TEST(SerpParsers, SavedResultPages) {
    const struct {
        const char* file;
        Results (*parse)(std::string_view);
        Results want;
    } cases[] = {
        // Engine links, anchors after the first heading link, repeats, relative links and the
        // maker's domain are passed over; an item without title and snippet still blocks its URL.
        {"bing_results.html", parse_bing_serp,
         {{"https://one.example/", "One result", "First snippet, blanks made one"},
          {"https://three.example/path?a=1&b=2", "Three", "Clamped snippet"},
          {"http://four.example/x", "Four", ""}}},
        // Redirect links decoded and cut at their "&", fragments and trailing slashes dropped, the
        // cite line used where the link leads back to the engine, snippets found beside the link.
        {"google_results.html", parse_google_serp,
         {{"https://www.example.com/grinders", "Best grinders", "Our tested picks"},
          {"https://shop.example/item?id=7", "Shop item", "In stock"},
          {"https://origin.example", "Origin", "Origin snippet"},
          {"https://cite.example/docs/burrmills", "Through the cite", "Cite snippet"},
          {"https://dots.example/", "Dots", "Dots snippet"},
          {"https://www.google.com/maps", "Maps", "Maps snippet"}}},
        // No result links of the current layout: one result per container, nested ones once.
        {"google_legacy_results.html", parse_google_serp,
         {{"https://legacy.example/a", "Legacy A", "Snippet A"},
          {"https://legacy.example/b", "Legacy B", ""},
          {"https://legacy.example/c", "", "Only a snippet"}}},
    };
    for (const auto& c : cases) expect_results(c.parse(fixture(c.file)), c.want, c.file);
}

TEST(SerpParsers, PagesWithoutResultsGiveEmptyLists) {
    for (const char* page : {"", "not html at all", "<html><body><form action=/consent><button>Accept all</button>",
                             "<div id=captcha-form>Our systems have detected unusual traffic</div>"}) {
        EXPECT_TRUE(parse_bing_serp(page).empty()) << page;
        EXPECT_TRUE(parse_google_serp(page).empty()) << page;
    }
    // Each engine's page read by the other engine's parser.
    EXPECT_TRUE(parse_google_serp(fixture("bing_results.html")).empty());
    EXPECT_TRUE(parse_bing_serp(fixture("google_results.html")).empty());
}

TEST(SerpParsers, GoogleSnippetSearchAndSeenAddresses) {
    const struct {
        const char* html;
        Results want;
    } cases[] = {
        // The snippet is looked for in at most six ancestors of the link.
        {R"(<div id=a><div><div><div><div><div><div><a jsname="UWckNb" href="https://deep.example/"><h3>Deep</h3></a>
            </div></div></div></div></div></div><div class="VwiC3b">Too far</div></div>)",
         {{"https://deep.example", "Deep", ""}}},
        {R"(<div id=a><div><div><div><div><div><a jsname="UWckNb" href="https://deep.example/"><h3>Deep</h3></a>
            </div></div></div></div></div><div class="VwiC3b">Near enough</div></div>)",
         {{"https://deep.example", "Deep", "Near enough"}}},
        // A first-pass link without title and snippet stays seen: the second pass, which runs
        // because the first appended nothing, skips it and takes the container's next link (the
        // title is the container's first heading).
        {R"(<div><a jsname="UWckNb" href="https://quiet.example/"></a></div>
            <div class="g"><a href="https://quiet.example"><h3>Q</h3></a><a href="https://next.example/"><h3>N</h3></a></div>)",
         {{"https://next.example", "Q", ""}}},
        // The second pass does not run once the first found something.
        {R"(<div><a jsname="UWckNb" href="https://first.example/"><h3>F</h3></a></div>
            <div class="g"><a href="https://legacy.example/"><h3>L</h3></a></div>)",
         {{"https://first.example", "F", ""}}},
    };
    for (const auto& c : cases) expect_results(parse_google_serp(c.html), c.want, c.html);
}

TEST(SerpParsers, GoogleResultAddresses) {
    const struct {
        const char* href;
        const char* want;
    } cases[] = {
        {"/url?q=https%3A%2F%2Fa.example%2Fp%3Fx%3D1&sa=U", "https://a.example/p?x=1"},
        {"/url?q=https://a.example/&sa=U", "https://a.example"},
        {"/url?q=%20https://a.example/x%23f%20&sa=U", "https://a.example/x"},
        {"https://www.google.com/url?q=https://b.example/path/", "https://b.example/path"},
        {"/url?q=hello+world", "hello+world"},
        {"/url?q=%FF", "/url?q=%FF"},                         // not UTF-8: the link itself, relative
        {"/url?sa=U&url=x", "/url?sa=U&url=x"},                // no "q=": the link itself
        {"/url?q=not%20a%20url/", "not a url"},                // trailing slashes go even so
        {"https://c.example/a#frag", "https://c.example/a"},
        {"HTTPS://C.EXAMPLE:443/", "https://c.example"},
        {"/search?q=x", "/search?q=x"},
        {"https://www.google.com/maps/place/", "https://www.google.com/maps/place"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_google_result_url(c.href), c.want) << c.href;
}

}  // namespace
