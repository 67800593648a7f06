/*
 * Keeps events and answers in one queue in arrival order, which is what stops an answer from
 * overtaking the events before it. The push calls and `done` return the timer the caller must set,
 * and `take` ends that wait and hands out the next batch. `due_` prevents a second timer, while
 * `running_` holds deliveries back until the page reports the last one finished.
 */
#include "platform/event_queue.hpp"

#include <algorithm>

namespace tessaloom::platform {

EventQueue::Wake EventQueue::schedule(unsigned delay_ms) {
    if (due_) return std::nullopt;
    due_ = true;
    return delay_ms;
}

EventQueue::Wake EventQueue::push_event(std::string message_json, Time now) {
    queued_bytes_ += message_json.size();
    items_.push_back({std::move(message_json), std::nullopt});
    if (running_ == 0 || now - delivery_started_ > limits_.patience) return schedule(limits_.batch_ms);
    return std::nullopt;
}

// On false the answer was not stored and the caller still has to send it.
bool EventQueue::push_answer(std::uint64_t answer, Wake& wake) {
    wake.reset();
    if (items_.empty()) return false;
    items_.push_back({{}, answer});
    if (running_ == 0) wake = schedule(0);
    return true;
}

std::optional<EventQueue::Handout> EventQueue::take(Time now) {
    due_ = false;  // a timer still pending after an earlier delivery finds nothing
    if (items_.empty()) return std::nullopt;
    std::size_t limit = limits_.delivery_bytes;
    if (backlog_) {
        // With the default limits, a backlog of 2 seconds allows 128 + 2 * 128 = 384 KiB, and from
        // 3 seconds on the cap of 512 KiB holds.
        const double lasted = std::chrono::duration<double>(now - backlog_since_).count();
        limit = std::min(limits_.backlog_bytes,
                         limits_.delivery_bytes + static_cast<std::size_t>(lasted * static_cast<double>(limits_.delivery_bytes)));
    }
    Handout out;
    std::string batch = "[";
    // The size is tested before an event is added, so the last one may overshoot the limit and an
    // oversized event still goes out. An answer at the front ends the batch.
    while (!items_.empty() && !items_.front().answer && batch.size() < limit) {
        if (batch.size() > 1) batch += ',';
        batch += items_.front().event;
        queued_bytes_ -= items_.front().event.size();
        items_.pop_front();
    }
    while (!items_.empty() && items_.front().answer) {
        out.answers.push_back(*items_.front().answer);
        items_.pop_front();
    }
    // Set only when a backlog begins, so its age keeps growing across batches.
    if (!backlog_ && !items_.empty()) backlog_since_ = now;
    backlog_ = !items_.empty();
    if (batch.size() > 1) {
        out.events = std::move(batch) + ']';
        // A hand-out of answers alone is not counted and needs no `done`.
        ++running_;
        delivery_started_ = now;
    }
    return out;
}

std::vector<std::uint64_t> EventQueue::drop_events() {
    std::vector<std::uint64_t> answers;
    for (auto& item : items_)
        if (item.answer) answers.push_back(*item.answer);
    items_.clear();
    queued_bytes_ = 0;
    backlog_ = false;
    return answers;
}

EventQueue::Wake EventQueue::done() {
    if (running_ > 0) --running_;
    // An answer waiting behind the batch goes on at once; the rest of a backlog left by a full
    // batch follows once the page has had a turn for its timers and drawing.
    if (running_ == 0 && !items_.empty())
        return schedule(items_.front().answer ? 0 : backlog_ ? limits_.backlog_gap_ms : limits_.batch_ms);
    return std::nullopt;
}

std::vector<std::string_view> utf8_pieces(std::string_view text, std::size_t piece_bytes) {
    std::vector<std::string_view> pieces;
    // UTF-8 continuation bytes look like 10xxxxxx. Cutting "aé" (3 bytes) at 2 would land on one,
    // so the end steps back to 1 and the pieces are "a" and "é".
    const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.size(), start + std::max<std::size_t>(piece_bytes, 1));
        while (end < text.size() && end > start && continuation(end)) --end;
        if (end == start)  // one character longer than a piece: it goes whole
            for (end = start + 1; end < text.size() && continuation(end); ++end) {
            }
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

}  // namespace tessaloom::platform
