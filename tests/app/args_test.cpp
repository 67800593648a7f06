/*
 * Checks how command arguments are read from JSON, both singly (required and optional) and as a
 * whole struct through its field table. The helpers parse a JSON text, read key "k" for a made-up
 * command and flatten the result to a string, so that success and the exact error wording can be
 * compared in tables. The last test reads crawl arguments and checks which error is reported when
 * several members are bad.
 */
#include "app/args.hpp"

#include <gtest/gtest.h>

#include "crawl/crawl_args.hpp"

using namespace tessaloom;
using namespace tessaloom::app;

namespace {

// Gives "ok" or the error text. The value read is dropped, so an "ok" row shows that the input was
// accepted, not what it became.
template <class T>
std::string required_outcome(const char* args, const char* key = "k") {
    auto r = read_required<T>(json::parse(args), key, "cmd_name");
    return r ? "ok" : r.error();
}

// Keeps three results apart: an error text, "value", or "absent" for a successful read that found
// nothing.
template <class T>
std::string optional_outcome(const char* args) {
    auto r = read_optional<T>(json::parse(args), "k", "cmd_name");
    if (!r) return r.error();
    return r->has_value() ? "value" : "absent";
}

}  // namespace

TEST(ArgumentReading, RequiredTable) {
    const std::string prefix = "invalid args `k` for command `cmd_name`: ";
    struct Case {
        std::string outcome, expected;
    };
    // Rows sit at the edges of each type: 4294967296 is one above the largest u32, and -129 one
    // below the smallest i8. A number of the right kind but out of range is an "invalid value",
    // while 1.5 for an integer is an "invalid type". For a list, the error describes the offending
    // element, not the list. Arguments that aren't an object count as lacking the key.
    const Case cases[] = {
        {required_outcome<std::string>(R"({"k":"x","extra":1})"), "ok"},
        {required_outcome<std::string>(R"({})"), prefix + "command cmd_name missing required key k"},
        {required_outcome<std::string>(R"({"k":null})"), prefix + "invalid type: null, expected a string"},
        {required_outcome<std::string>(R"({"k":3})"), prefix + "invalid type: integer `3`, expected a string"},
        {required_outcome<std::uint32_t>(R"({"k":"3"})"), prefix + "invalid type: string \"3\", expected u32"},
        {required_outcome<std::uint32_t>(R"({"k":-1})"), prefix + "invalid value: integer `-1`, expected u32"},
        {required_outcome<std::uint32_t>(R"({"k":4294967296})"), prefix + "invalid value: integer `4294967296`, expected u32"},
        {required_outcome<std::uint32_t>(R"({"k":1.5})"), prefix + "invalid type: floating point `1.5`, expected u32"},
        {required_outcome<std::int64_t>(R"({"k":-9007199254740993})"), "ok"},
        {required_outcome<std::int8_t>(R"({"k":-129})"), prefix + "invalid value: integer `-129`, expected i8"},
        {required_outcome<bool>(R"({"k":"true"})"), prefix + "invalid type: string \"true\", expected a boolean"},
        {required_outcome<double>(R"({"k":2})"), "ok"},
        {required_outcome<std::vector<std::string>>(R"({"k":["a",2]})"), prefix + "invalid type: integer `2`, expected a string"},
        {required_outcome<std::vector<std::string>>(R"({"k":{"a":1}})"), prefix + "invalid type: map, expected a sequence"},
        {required_outcome<json>(R"({"k":null})"), "ok"},  // any JSON value takes the null
        {required_outcome<std::string>(R"([1,2])"), prefix + "command cmd_name missing required key k"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.outcome, c.expected);

    // Arguments built in C++ hold non-negative ints as signed JSON numbers; they still read as unsigned.
    auto built = read_required<std::uint32_t>(json{{"k", 16}}, "k", "cmd_name");
    // Stops here on failure, because the next line dereferences the result.
    ASSERT_TRUE(built);
    EXPECT_EQ(*built, 16u);
    // 256 is one above the largest 8-bit unsigned value, so the range check also holds for numbers
    // built in C++.
    EXPECT_FALSE(read_required<std::uint8_t>(json{{"k", 256}}, "k", "cmd_name"));
}

TEST(ArgumentReading, OptionalTable) {
    const std::string prefix = "invalid args `k` for command `cmd_name`: ";
    // A missing key and an explicit null must give the same result.
    EXPECT_EQ(optional_outcome<std::uint32_t>(R"({})"), "absent");
    EXPECT_EQ(optional_outcome<std::uint32_t>(R"({"k":null})"), "absent");
    EXPECT_EQ(optional_outcome<std::uint32_t>(R"({"k":3})"), "value");
    // A member of the wrong type is a failure, not "absent".
    EXPECT_EQ(optional_outcome<std::uint32_t>(R"({"k":"3"})"), prefix + "invalid type: string \"3\", expected u32");
}

TEST(ArgumentReading, CrawlArgumentsFromTheirFieldTable) {
    // Goes through the struct's field table, so JSON keys such as "maxDepth" land in members such
    // as `max_depth`.
    auto read = [](const char* args) { return read_fields<crawl::CrawlArgs>(json::parse(args), "crawl_url"); };
    // "other" has no field and must be ignored; the null "locale" must read as absent.
    auto all = read(R"({"url":"a.test","maxDepth":2,"maxPages":0,"concurrency":8,"perHost":3,"resumeTaskId":-4,
                        "useJsRender":true,"renderMode":"hybrid","locale":null,"keywords":["seo","crawl"],"other":1})");
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->url, "a.test");
    EXPECT_EQ(all->max_depth, 2u);
    // An explicit 0 has to arrive as a value and not be taken for a missing member.
    EXPECT_EQ(all->max_pages, 0u);
    EXPECT_EQ(all->concurrency, 8u);
    EXPECT_EQ(all->per_host, 3u);
    EXPECT_EQ(all->resume_task_id, -4);
    EXPECT_EQ(all->use_js_render, true);
    EXPECT_EQ(all->render_mode, "hybrid");
    EXPECT_EQ(all->locale, std::nullopt);
    EXPECT_EQ(all->keywords, (std::vector<std::string>{"seo", "crawl"}));

    // The first member of the table that is missing or of the wrong type is the error.
    const std::pair<const char*, std::string> refused[] = {
        {R"({"maxDepth":-1})", "invalid args `url` for command `crawl_url`: command crawl_url missing required key url"},
        {R"({"url":"a.test","maxPages":"7","concurrency":-1})",
         "invalid args `maxPages` for command `crawl_url`: invalid type: string \"7\", expected u64"},
        {R"({"url":"a.test","resumeTaskId":1.5,"keywords":"seo"})",
         "invalid args `resumeTaskId` for command `crawl_url`: invalid type: floating point `1.5`, expected i64"},
        {R"({"url":"a.test","keywords":["seo",2]})",
         "invalid args `keywords` for command `crawl_url`: invalid type: integer `2`, expected a string"},
    };
    // Rows with two faults fix the order of the checks: a missing "url" is reported before the bad
    // "maxDepth", "maxPages" before "concurrency", and "resumeTaskId" before "keywords".
    // Reordering the field table can therefore change which error a caller sees.
    for (const auto& [args, error] : refused) {
        auto r = read(args);
        ASSERT_FALSE(r) << args;
        EXPECT_EQ(r.error(), error);
    }
}
