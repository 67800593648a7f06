#pragma once
// A blocking queue that any holder can close. Closing never drops what was already sent:
// receivers drain it, then see the end (std::nullopt).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

namespace tessaloom::runtime {

template <class T>
class Channel {
public:
    /// capacity 0 means unbounded.
    explicit Channel(std::size_t capacity = 0)
        : capacity_(capacity == 0 ? std::numeric_limits<std::size_t>::max() : capacity) {}

    /// Bounded by the memory its values take as well: `weigh` tells a value's bytes, and a send
    /// waits while the values held and the new one would take more than `byte_capacity`. A value
    /// larger than that on its own still goes into an empty channel, so nothing waits for ever.
    Channel(std::size_t capacity, std::size_t byte_capacity, std::function<std::size_t(const T&)> weigh)
        : Channel(capacity) {
        byte_capacity_ = byte_capacity;
        weigh_ = std::move(weigh);
    }

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    /// Waits while the channel is full. False when the channel is closed (the value is dropped).
    bool send(T value) {
        const std::size_t bytes = weight(value);
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return closed_ || has_room(bytes); });
        if (closed_) return false;
        push_locked(std::move(value), bytes);
        return true;
    }

    /// Never waits. False when full or closed.
    bool try_send(T value) {
        const std::size_t bytes = weight(value);
        std::lock_guard lock(mutex_);
        if (closed_ || !has_room(bytes)) return false;
        push_locked(std::move(value), bytes);
        return true;
    }

    /// Waits for a value; nullopt once the channel is closed and drained.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return pop_locked();
    }

    /// Like recv, but gives up after `timeout` (nullopt; check closed() to tell the two apart).
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        not_empty_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
        return pop_locked();
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        not_empty_.notify_all();
        not_full_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    /// Closed and nothing left to receive.
    bool finished() const {
        std::lock_guard lock(mutex_);
        return closed_ && items_.empty();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    /// What the values held weigh (0 for a channel that does not weigh them).
    std::size_t bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

    std::size_t byte_capacity() const { return byte_capacity_; }

private:
    std::size_t weight(const T& value) const { return weigh_ ? weigh_(value) : 0; }

    bool has_room(std::size_t bytes) const {
        return items_.size() < capacity_ &&
               (items_.empty() || (bytes_ <= byte_capacity_ && bytes <= byte_capacity_ - bytes_));
    }

    void push_locked(T value, std::size_t bytes) {
        items_.push_back(std::move(value));
        if (weigh_) weights_.push_back(bytes);
        bytes_ += bytes;
        not_empty_.notify_one();
    }

    std::optional<T> pop_locked() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> v(std::move(items_.front()));
        items_.pop_front();
        if (!weigh_) {
            not_full_.notify_one();
            return v;
        }
        bytes_ -= weights_.front();
        weights_.pop_front();
        // Senders of different weights may wait: the one woken may still not fit where another would.
        not_full_.notify_all();
        return v;
    }

    std::size_t capacity_;
    std::size_t byte_capacity_ = std::numeric_limits<std::size_t>::max();
    std::function<std::size_t(const T&)> weigh_;
    mutable std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<T> items_;
    std::deque<std::size_t> weights_;  // of items_, one for one, when they are weighed
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

}  // namespace tessaloom::runtime
