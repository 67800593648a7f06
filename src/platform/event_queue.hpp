#pragma once
// When the page is handed the events queued for it, how many at once, and where the command
// answers queued behind them go out. Plain bookkeeping: the caller holds one lock around every
// call, owns the timer and the page, and passes the time in.
//
// Invariants:
// - Events reach the page in the order they were queued, each exactly once, as JSON arrays.
// - An answer is handed out only after every event queued before it, in the same hand-out as the
//   last of them or a later one; never before.
// - At most one delivery is scheduled at a time, and none while the page is still taking the last
//   one, unless that one has run longer than `patience` (a page that never finishes must not
//   lose its events).
// - A batch holds events up to `delivery_bytes` (at least one event), up to `backlog_bytes` once a
//   backlog has lasted long enough: `delivery_bytes` more for each second it has lasted.
// - `queued_bytes()` is the size of the queued event texts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::platform {

class EventQueue {
public:
    using Time = std::chrono::steady_clock::time_point;
    /// A delivery the caller must schedule, this many milliseconds from now.
    using Wake = std::optional<unsigned>;

    struct Limits {
        // Events gather this long before a delivery: one script per event kept the window's main
        // loop and the page busy with nothing else.
        unsigned batch_ms = 40;
        // The page runs a delivery without a tick of its timers or a frame in between, in time
        // proportional to its size; a lasting backlog needs larger batches to ever drain.
        std::size_t delivery_bytes = 128 * 1024;
        std::size_t backlog_bytes = 512 * 1024;
        // Between the batches of a backlog, so the page's timers and drawing get their turns.
        unsigned backlog_gap_ms = 10;
        // Past this, emitters off the main thread wait: events come far faster than a page takes them.
        std::size_t queued_bytes_limit = 64 * 1024 * 1024;
        std::chrono::milliseconds patience{1000};
    };

    struct Handout {
        std::string events;                  // a JSON array, or empty when no event goes out
        std::vector<std::uint64_t> answers;  // answers now due, in their order
    };

    EventQueue() = default;
    explicit EventQueue(Limits limits) : limits_(limits) {}
    const Limits& limits() const { return limits_; }

    Wake push_event(std::string message_json, Time now);
    /// Queues an answer behind the queued events. False when none is queued: the answer may go at once.
    bool push_answer(std::uint64_t answer, Wake& wake);
    /// The scheduled delivery has come: the next batch and the answers behind it, or nothing when
    /// nothing was queued. A batch with events counts as running until `done`.
    std::optional<Handout> take(Time now);
    /// The page is gone: every queued event is dropped and every answer is due.
    std::vector<std::uint64_t> drop_events();
    /// The page has run a delivery.
    Wake done();

    std::size_t queued_bytes() const { return queued_bytes_; }
    bool over_limit() const { return queued_bytes_ > limits_.queued_bytes_limit; }
    bool drained() const { return queued_bytes_ <= limits_.queued_bytes_limit / 2; }

private:
    struct Item {
        std::string event;                    // an event's JSON, or
        std::optional<std::uint64_t> answer;  // an answer waiting for the events before it
    };
    Wake schedule(unsigned delay_ms);

    Limits limits_;
    std::deque<Item> items_;  // oldest first
    std::size_t queued_bytes_ = 0;
    bool due_ = false;      // a delivery is scheduled
    bool backlog_ = false;  // the last hand-out left events queued
    Time backlog_since_{};
    int running_ = 0;       // deliveries the page has not finished
    Time delivery_started_{};
};

/// `text` cut into pieces of at most `piece_bytes` bytes (one character more when a character is
/// longer than that), never inside a UTF-8 character: each piece stays valid UTF-8 on its own.
std::vector<std::string_view> utf8_pieces(std::string_view text, std::size_t piece_bytes);

}  // namespace tessaloom::platform
