// The browser conformance data for URL reading (tests/data/wpt), run case by case.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "net/url.hpp"

namespace tessaloom::net {
namespace {

// The data holds some lone UTF-16 surrogates ("\\ud900"). A browser turns each into U+FFFD
// before reading the URL, and UTF-8 text cannot hold them, so they are replaced the same way.
std::string replace_lone_surrogates(const std::string& text) {
    auto unit_at = [&](std::size_t i) -> long {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        return std::stol(text.substr(i + 2, 4), nullptr, 16);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out += text[i++];
            continue;
        }
        const long unit = unit_at(i);
        if (unit < 0) {  // any other escape: copy it whole
            out.append(text, i, 2);
            i += 2;
            continue;
        }
        const long next = unit_at(i + 6);
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            out.append(text, i, 12);
            i += 12;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(text, i, 6);
            i += 6;
        }
    }
    return out;
}

nlohmann::json load(const std::string& name) {
    std::ifstream file(std::string(QV_TEST_DATA_DIR) + "/wpt/" + name);
    EXPECT_TRUE(file.good()) << name;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return nlohmann::json::parse(replace_lone_surrogates(text));
}

std::string host_and_port(const Url& u) {
    std::string s(u.host());
    if (u.port()) s += ":" + std::to_string(*u.port());
    return s;
}

TEST(UrlConformance, EveryCaseOfUrlTestData) {
    int checked = 0;
    for (const auto& c : load("urltestdata.json")) {
        if (!c.is_object()) continue;  // comments
        const std::string input = c["input"];
        std::optional<Url> base;
        if (c["base"].is_string()) {
            base = Url::parse(c["base"].get<std::string>());
            ASSERT_TRUE(base) << "base of " << input;
        }
        SCOPED_TRACE("input: " + input + "  base: " + (base ? base->href() : "null"));
        const auto url = Url::parse(input, base ? &*base : nullptr);
        ++checked;
        if (c.value("failure", false)) {
            EXPECT_FALSE(url) << "parsed as " << url->href();
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->href(), c["href"].get<std::string>());
        EXPECT_EQ(std::string(url->scheme()) + ":", c["protocol"].get<std::string>());
        EXPECT_EQ(url->username(), c["username"].get<std::string>());
        EXPECT_EQ(url->password(), c["password"].get<std::string>());
        EXPECT_EQ(host_and_port(*url), c["host"].get<std::string>());
        EXPECT_EQ(url->host(), c["hostname"].get<std::string>());
        EXPECT_EQ(url->port() ? std::to_string(*url->port()) : "", c["port"].get<std::string>());
        EXPECT_EQ(url->pathname(), c["pathname"].get<std::string>());
        EXPECT_EQ(url->search(), c["search"].get<std::string>());
        EXPECT_EQ(url->hash(), c["hash"].get<std::string>());
        if (c.contains("origin")) {
            EXPECT_EQ(url->origin(), c["origin"].get<std::string>());
        }
    }
    EXPECT_GT(checked, 800);
}

// Host cases are read the way a page would meet them: as the host of "https://<input>/x".
void check_host_cases(const nlohmann::json& cases, const std::set<std::string>& known_misses) {
    for (const auto& c : cases) {
        if (!c.is_object()) continue;
        const std::string input = c["input"];
        // "https:///x" has the host "x": an empty host cannot be put to a URL this way.
        if (input.empty() || known_misses.contains(input)) continue;
        SCOPED_TRACE("host: " + input);
        const auto url = Url::parse("https://" + input + "/x");
        if (c["output"].is_null()) {
            EXPECT_FALSE(url) << "parsed as " << url->href();
            continue;
        }
        const std::string output = c["output"];
        if (!url) {
            ADD_FAILURE() << "refused";
            continue;
        }
        EXPECT_EQ(url->host(), output);
        EXPECT_EQ(url->pathname(), "/x");
        EXPECT_EQ(url->href(), "https://" + output + "/x");
    }
}

TEST(UrlConformance, EveryToAsciiCase) { check_host_cases(load("toascii.json"), {}); }

// ICU 72 knows Unicode 15.0: these hosts hold CJK ideographs assigned later, which it refuses.
TEST(UrlConformance, IdnaCases) {
    check_host_cases(load("IdnaTestV2.json"), {
                                                  "\U00032931" "20.\u97F3.\uA866" "1.",
                                                  "\U00032B9A" "9\uA369\u17D3.SS",
                                                  "\U00032B9A" "9\uA369\u17D3.ss",
                                              });
}

}  // namespace
}  // namespace tessaloom::net
