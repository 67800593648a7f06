/*
 * Checks how events and answers are batched, timed and dropped on their way to a page, and how
 * long texts are cut into pieces. The delivery table replays lists of steps against a fresh queue
 * with made-up times, so nothing sleeps: a push or a finished delivery may name the delay until
 * the next take, and each take must hand out exactly the expected batch and answers. Two further
 * tests cover the byte limits that hold emitters back and the cutting of text between UTF-8
 * characters.
 */
#include "platform/event_queue.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace tessaloom::platform;
using namespace std::chrono_literals;

namespace {

// Events as the program writes them; all the same size, so batch limits count whole events.
std::string ev(int n) { return fmt::format(R"({{"event":"crawl-page","payload":{{"n":{}}}}})", 10 + n); }
// ev adds ten to its number, so events 1 to 15 all print two digits and are 41 bytes long; a
// number of 90 or more would be longer and upset the sums below.
const std::size_t kEvent = ev(1).size();

// Two events fill a batch ("[" + e + "," + e), a backlog's batch grows to four.
EventQueue::Limits small_limits() {
    EventQueue::Limits limits;
    // The closing bracket is not counted: two events give 1 + 41 + 1 + 41 = 84 bytes, and four
    // give 168. The limit on queued bytes counts the events alone, 4 * 41 = 164.
    limits.delivery_bytes = 2 * kEvent + 2;
    limits.backlog_bytes = 4 * kEvent + 4;
    limits.queued_bytes_limit = 4 * kEvent;
    return limits;
}

enum class Op { event, answer, take, done, drop };

// One call on the queue and what it must give back. What items and expect mean depends on op, so
// steps are built through the helpers below. at_ms matters only for event and take, as the other
// calls are given no time.
struct Step {
    Op op;
    int at_ms = 0;
    std::vector<int> items;  // event: its number; answer: its id; take: the events expected
    std::vector<std::uint64_t> answers = {};  // take/drop: the answers expected
    std::optional<unsigned> wake = {};        // event/answer/done: the delivery to schedule
    bool expect = true;  // answer: queued behind events; take: something was handed out
};

Step event(int at_ms, int n, std::optional<unsigned> wake = {}) { return {Op::event, at_ms, {n}, {}, wake}; }
Step answer(int id, bool queued, std::optional<unsigned> wake = {}) { return {Op::answer, 0, {id}, {}, wake, queued}; }
Step take(int at_ms, std::vector<int> events, std::vector<std::uint64_t> answers = {}) {
    return {Op::take, at_ms, std::move(events), std::move(answers)};
}
Step nothing_to_take(int at_ms) { return {Op::take, at_ms, {}, {}, {}, false}; }
Step done(std::optional<unsigned> wake = {}) { return {Op::done, 0, {}, {}, wake}; }
Step drop(std::vector<std::uint64_t> answers) { return {Op::drop, 0, {}, std::move(answers)}; }

std::string batch(const std::vector<int>& events) {
    if (events.empty()) return {};
    std::string out = "[";
    // Only the first event finds out at one character, the bracket, and so gets no comma before
    // it.
    for (int n : events) out += (out.size() > 1 ? "," : "") + ev(n);
    return out + "]";
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// done asks for 10 ms when events were left over from the last batch, but for 40 ms when those
// waiting came during the delivery. In the third case a push 960 ms after the take still schedules
// nothing, while one 1060 ms after it no longer waits for done. A waiting answer also ends a
// batch: with answer 2 behind event 1, the take at 40 hands out event 1 alone, although two events
// would fit.
const Case kCases[] = {
    {"fresh events gather for one delivery; a leftover timer finds nothing",
     {event(0, 1, 40), event(5, 2), take(40, {1, 2}), done(), nothing_to_take(45)}},
    {"the page still taking a delivery holds the next back, which then gathers what came meanwhile",
     {event(0, 1, 40), take(40, {1}), event(50, 2), event(60, 3), done(40), take(110, {2, 3}), done()}},
    {"a page that never finishes a delivery still gets the later events",
     {event(0, 1, 40), take(40, {1}), event(1000, 2), event(1100, 3, 40), take(1140, {2, 3})}},
    {"a backlog goes out in batches a short gap apart that grow with the backlog's age, up to the cap",
     {event(0, 1, 40), event(0, 2), event(0, 3), event(0, 4), event(0, 5), event(0, 6), event(0, 7), event(0, 8),
      event(0, 9), event(0, 10), event(0, 11), event(0, 12), event(0, 13), event(0, 14), event(0, 15),
      take(40, {1, 2}), done(10), take(50, {3, 4}), done(10), take(540, {5, 6, 7}), done(10), take(550, {8, 9, 10}),
      done(10), take(2040, {11, 12, 13, 14}), done(10), take(2050, {15}), done(), nothing_to_take(2100)}},
    {"an answer with nothing queued goes at once; behind events it goes out with the last of them",
     {answer(1, false), event(0, 1, 40), answer(2, true), event(0, 2), answer(3, true), take(40, {1}, {2}), done(10),
      take(50, {2}, {3}), done()}},
    {"an answer behind a backlog waits for all the events before it, not for those after it",
     {event(0, 1, 40), event(0, 2), event(0, 3), answer(7, true), event(0, 4), take(40, {1, 2}), done(10),
      take(50, {3}, {7}), done(10), take(60, {4}), done()}},
    {"an answer queued while the page takes a delivery waits for that delivery to finish",
     {event(0, 1, 40), take(40, {1}), event(50, 2), answer(4, true), done(40), take(90, {2}, {4})}},
    {"a page that is gone drops the events and frees every answer",
     {event(0, 1, 40), answer(1, true), event(0, 2), answer(2, true), drop({1, 2}), nothing_to_take(40),
      event(50, 3, 40)}},
};

TEST(EventQueue, DeliveryTable) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start{};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EventQueue queue(small_limits());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(fmt::format("step {}", i));
            const auto now = start + std::chrono::milliseconds(s.at_ms);
            switch (s.op) {
            case Op::event:
                EXPECT_EQ(queue.push_event(ev(s.items[0]), now), s.wake);
                break;
            case Op::answer: {
                // No step expects this value, so it shows that push_answer sets wake itself, also
                // when there is nothing to schedule.
                EventQueue::Wake wake = 99u;
                EXPECT_EQ(queue.push_answer(static_cast<std::uint64_t>(s.items[0]), wake), s.expect);
                EXPECT_EQ(wake, s.wake);
                break;
            }
            case Op::take: {
                auto out = queue.take(now);
                ASSERT_EQ(out.has_value(), s.expect);
                // Reached only when the step expected nothing; the break leaves the switch and the
                // replay goes on with the next step.
                if (!out) break;
                EXPECT_EQ(out->events, batch(s.items));
                EXPECT_EQ(out->answers, s.answers);
                break;
            }
            case Op::done:
                EXPECT_EQ(queue.done(), s.wake);
                break;
            case Op::drop:
                EXPECT_EQ(queue.drop_events(), s.answers);
                EXPECT_EQ(queue.queued_bytes(), 0u);
                break;
            }
        }
    }
}

// Emitters wait once more than the limit waits for the page, until half of it has gone out.
TEST(EventQueue, BackPressureFollowsTheQueuedBytes) {
    EventQueue queue(small_limits());
    const std::chrono::steady_clock::time_point t{};
    // Five events hold 205 bytes, over the limit of 164. The first take leaves 123, which is under
    // the limit but above its half, 82, so the queue does not count as drained yet; the second
    // leaves 41, and it does.
    for (int n = 1; n <= 5; ++n) queue.push_event(ev(n), t);
    EXPECT_EQ(queue.queued_bytes(), 5 * kEvent);
    EXPECT_TRUE(queue.over_limit());
    EXPECT_FALSE(queue.drained());
    ASSERT_TRUE(queue.take(t + 40ms));  // two events
    EXPECT_FALSE(queue.over_limit());
    EXPECT_FALSE(queue.drained());
    queue.done();
    ASSERT_TRUE(queue.take(t + 50ms));  // two more
    EXPECT_EQ(queue.queued_bytes(), kEvent);
    EXPECT_TRUE(queue.drained());
}

}  // namespace

// A long answer goes to the page in pieces that must each be valid UTF-8 and join back to it.
TEST(EventQueue, AnswerPiecesCutBetweenCharacters) {
    struct Case {
        std::string text;
        std::size_t piece;
        std::vector<std::string> expected;
    };
    const std::string han = "\xE8\xB7\x91";        // 跑, three bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
    // A cut that would fall inside a character moves back to its start: in the third case three
    // bytes would include one byte of 跑, so the first piece is only "ab". In the last case the
    // text before the characters is 27 bytes long, so a piece of up to 28 ends there, and the
    // remaining 6 + 2 bytes fit in the second. Empty text gives no piece at all.
    const Case cases[] = {
        {"", 4, {}},
        {"abcdefgh", 3, {"abc", "def", "gh"}},
        {"ab" + han + "cd", 3, {"ab", han, "cd"}},  // not inside the character
        {"a" + emoji + "b", 2, {"a", emoji, "b"}},  // a character longer than a piece goes whole
        {R"({"id":7,"ok":true,"value":")" + han + han + "\"}",
         28,
         {R"({"id":7,"ok":true,"value":")", han + han + "\"}"}},
    };
    for (const auto& c : cases) {
        const auto pieces = utf8_pieces(c.text, c.piece);
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.expected) << c.text;
        std::string joined;
        for (auto p : pieces) joined += p;
        EXPECT_EQ(joined, c.text);
    }
}
