/*
 * Runs calls through the command dispatcher against a small table of test commands and checks the
 * answer, the thread it arrives on and the order of execution. Each call carries a reply whose
 * callback fills a future, so a test can wait for an answer whether it comes inline or from
 * another thread. Some commands record their runs in globals, which the tests reset before use.
 * The last test exercises the reply object by itself.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::app;

namespace {

// `thread` is the one that delivered the answer, taken inside the callback; the tests use it to
// tell inline commands from those run elsewhere.
struct Outcome {
    platform::Answer answer;
    std::thread::id thread;
};

// A call whose answer lands in a future.
std::pair<platform::Call, std::future<Outcome>> make_call(std::string name, json args) {
    // Shared with the callback, because the answer may come after this function has returned.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto fut = promise->get_future();
    platform::Reply reply(name, [promise](platform::Answer a) {
        promise->set_value({std::move(a), std::this_thread::get_id()});
    });
    // `name` is moved only here, after the reply above has been given it.
    return {platform::Call{std::move(name), std::move(args), reply}, std::move(fut)};
}

// The default of 100 makes an absent `b` visible in the sum: 1 alone gives 101.
Result<json> add(std::int32_t a, std::optional<std::int32_t> b) { return a + b.value_or(100); }
Result<void> nothing() { return ok(); }
Result<json> refuse(std::string why) { return fail(why); }
Result<json> throws() { throw std::runtime_error("unexpected"); }
// Guards `order_seen`, which `note` fills away from the test's thread.
std::mutex order_mutex;
std::vector<std::int32_t> order_seen;
Result<void> note(std::int32_t n) {
    std::lock_guard lock(order_mutex);
    order_seen.push_back(n);
    return ok();
}
// Needs no lock, as `counts` is registered as a sync command and runs on the calling thread.
int body_runs = 0;
Result<void> counts(std::string) {
    ++body_runs;
    return ok();
}

// `add` is listed under two kinds so that only the way it is run differs. The Required and
// Optional entries follow the order of the function's parameters.
constexpr CommandEntry kTest[] = {
    {"test_add_sync", CommandKind::sync, &glue<&add, Required<"a", std::int32_t>, Optional<"b", std::int32_t>>},
    {"test_add_async", CommandKind::async, &glue<&add, Required<"a", std::int32_t>, Optional<"b", std::int32_t>>},
    {"test_nothing", CommandKind::sync, &glue<&nothing>},
    {"test_refuse", CommandKind::sync, &glue<&refuse, Required<"why", std::string>>},
    {"test_throws", CommandKind::sync, &glue<&throws>},
    {"test_counts", CommandKind::sync, &glue<&counts, Required<"x", std::string>>},
    {"test_note_ordered", CommandKind::ordered, &glue<&note, Required<"n", std::int32_t>>},
};

}  // namespace

TEST(Dispatcher, AnswersTable) {
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        std::string text;
    };
    // Covers an ignored unknown member, null read as absent (1 + 100 = 101), "null" as the answer
    // of a command without a result, and an exception whose message becomes the error text.
    const Case cases[] = {
        {"test_add_sync", R"({"a":1,"b":2,"unknown":true})", true, "3"},
        {"test_add_sync", R"({"a":1,"b":null})", true, "101"},
        {"test_add_async", R"({"a":5})", true, "105"},
        {"test_add_async", R"({})", false,
         "invalid args `a` for command `test_add_async`: command test_add_async missing required key a"},
        {"test_nothing", R"({})", true, "null"},
        {"test_refuse", R"({"why":"打开失败: x"})", false, "打开失败: x"},
        {"test_throws", R"({})", false, "unexpected"},
    };
    for (const auto& c : cases) {
        auto [call, fut] = make_call(c.name, json::parse(c.args));
        // True means that the name was found, not that the command succeeded; the failing rows
        // expect it as well.
        ASSERT_TRUE(invoke_handler(platform::AppHandle(), call, kTest)) << c.name;
        ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name;
        auto outcome = fut.get();
        EXPECT_EQ(outcome.answer.ok, c.ok) << c.name;
        EXPECT_EQ(outcome.answer.text, c.text) << c.name;
    }
}

TEST(Dispatcher, SyncRunsInlineAsyncOnATask) {
    auto [sync_call, sync_fut] = make_call("test_add_sync", json{{"a", 1}});
    invoke_handler(platform::AppHandle(), sync_call, kTest);
    // A zero wait only polls, so this fails unless the answer was already there when the handler
    // returned.
    ASSERT_EQ(sync_fut.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // answered before return
    EXPECT_EQ(sync_fut.get().thread, std::this_thread::get_id());

    auto [async_call, async_fut] = make_call("test_add_async", json{{"a", 1}});
    invoke_handler(platform::AppHandle(), async_call, kTest);
    ASSERT_EQ(async_fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(async_fut.get().thread, std::this_thread::get_id());
}

// Pause then resume, sent at once, must leave the crawl resumed: ordered calls take effect in the
// order they were sent, off the calling thread.
TEST(Dispatcher, OrderedCommandsRunOneAtATimeInArrivalOrder) {
    // The list is global, so entries from an earlier run in the same process would spoil the
    // count.
    order_seen.clear();
    std::vector<std::future<Outcome>> answers;
    // All 200 calls are sent before any answer is awaited, which gives them the chance to overtake
    // one another if they weren't queued.
    for (std::int32_t n = 0; n < 200; ++n) {
        auto [call, fut] = make_call("test_note_ordered", json{{"n", n}});
        ASSERT_TRUE(invoke_handler(platform::AppHandle(), call, kTest));
        answers.push_back(std::move(fut));
    }
    // Once every call has answered, each `note` has run and the list is complete.
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const Outcome outcome = answer.get();
        EXPECT_TRUE(outcome.answer.ok);
        EXPECT_NE(outcome.thread, std::this_thread::get_id());
    }
    std::lock_guard lock(order_mutex);
    // Must stop the test on a mismatch, since the loop below indexes up to 199.
    ASSERT_EQ(order_seen.size(), 200u);
    for (std::int32_t n = 0; n < 200; ++n) EXPECT_EQ(order_seen[static_cast<std::size_t>(n)], n);
}

// Sends an integer where a string is required. The call must fail while reading arguments, leaving
// the counter at 0.
TEST(Dispatcher, ArgumentErrorStopsBeforeTheBody) {
    body_runs = 0;
    auto [call, fut] = make_call("test_counts", json{{"x", 1}});
    invoke_handler(platform::AppHandle(), call, kTest);
    EXPECT_FALSE(fut.get().answer.ok);
    EXPECT_EQ(body_runs, 0);
}

// Near misses in case and trailing space, an empty name, a single letter and a very long name must
// all return false.
TEST(Dispatcher, UnknownNamesAreLeftToThePlatform) {
    for (const char* name : {"open_uRL", "open_url ", "", "x", "base64_encode_and_much_longer_than_any_name"}) {
        auto [call, fut] = make_call(name, json::object());
        EXPECT_FALSE(invoke_handler(platform::AppHandle(), call, kTest)) << name;
    }
}

// The first reply is answered twice and only the first answer may arrive. The second is destroyed
// unanswered and must report an error by itself, so that a caller isn't left waiting. That makes
// two answers in total. `answers` is declared outside both scopes because the callback can still
// run while a reply is being destroyed.
TEST(Reply, AnsweredOnceAndNeverForgotten) {
    std::vector<platform::Answer> answers;
    {
        platform::Reply r("cmd_x", [&](platform::Answer a) { answers.push_back(std::move(a)); });
        r.ok(json{{"a", 1}});
        r.error("late");
    }
    {
        platform::Reply forgotten("cmd_y", [&](platform::Answer a) { answers.push_back(std::move(a)); });
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].text, R"({"a":1})");
    EXPECT_FALSE(answers[1].ok);
    EXPECT_EQ(answers[1].text, "Command cmd_y ended without an answer");
}
