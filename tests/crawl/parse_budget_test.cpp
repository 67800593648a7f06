#include "crawl/parse_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

using tessaloom::crawl::ParseBudget;
using namespace std::chrono_literals;

// Markup costs by its tags and attributes, not only by its bytes: a megabyte of bare `<div>`
// costs several times a megabyte of text.
TEST(ParseBudget, CostsMarkupByItsTagsAndAttributes) {
    const std::string text(1 << 20, 'w');
    std::string divs;
    while (divs.size() < text.size()) divs += "<div>";
    std::string attributes = "<p ";
    while (attributes.size() < text.size()) attributes += "a=b ";
    EXPECT_GT(ParseBudget::cost_of(divs), 5 * ParseBudget::cost_of(text));
    EXPECT_GT(ParseBudget::cost_of(attributes), 5 * ParseBudget::cost_of(text));
    // An ordinary page of some tens of kilobytes never comes near the budget.
    std::string page;
    while (page.size() < 60 * 1024) page += "<p class=\"x\">A sentence of an ordinary page, with <a href=\"/l\">a link</a>.</p>\n";
    EXPECT_LT(ParseBudget::cost_of(page) * 16, ParseBudget().capacity() / 4);
}

TEST(ParseBudget, AWorkerWaitsUntilItsCostFitsBesideTheOthers) {
    ParseBudget budget(100);
    std::optional<ParseBudget::Lease> first(budget.acquire(60));
    std::atomic<bool> second_in{false};
    std::thread second([&] {
        auto lease = budget.acquire(60);
        second_in = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second_in) << "60 more would pass the budget of 100";
    auto small = budget.acquire(40);  // fits beside the first
    first.reset();
    second.join();
    EXPECT_TRUE(second_in);
}

// A short relative link costs what it resolves to: under a long address, a page of such links
// costs far more than its bytes say, up to the links a page keeps.
TEST(ParseBudget, CostsLinksByTheAddressTheyResolveAgainst) {
    std::string page = "<!doctype html><body>";
    for (int i = 0; i < 60000; ++i) page += "<a href=" + std::to_string(i) + ">" + std::to_string(i) + "</a>\n";
    const std::size_t short_address = ParseBudget::cost_of(page, 30);
    const std::size_t long_address = ParseBudget::cost_of(page, 1900);
    EXPECT_GT(long_address - short_address, 10000u * 1870) << "every kept link is about 1,900 bytes";
    EXPECT_LT(long_address - short_address, 30000u * 1870) << "links past those kept are not held";
    EXPECT_LT(long_address, ParseBudget().capacity()) << "the page is still read";
}

// Every `href=` and `src=` costs a resolved link whatever its case and wherever it stands; an `=`
// after other names does not, nor does a name without its `=`.
TEST(ParseBudget, CountsEveryHrefAndSrcAsALink) {
    const struct {
        std::string_view body;
        std::size_t links;
    } cases[] = {
        {"<a HREF=/x>x</a><img Src=/i.png><link rel=stylesheet hRef=\"/s.css\">", 3},
        {"<img data-src=/lazy.png srcset=/a.png alt=\"href src\">", 1},
        {"href=", 1},
        {"<p title=\"a=b\">href src =</p>", 0},
    };
    for (const auto& c : cases) {
        // Each link is resolved against the address, so a longer address costs that much more.
        const std::size_t grown = ParseBudget::cost_of(c.body, 1000) - ParseBudget::cost_of(c.body, 0);
        EXPECT_EQ(grown, c.links * 1000) << c.body;
    }
}
