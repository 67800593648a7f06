#pragma once
// How much page reading a crawl does at once, so that a hostile site cannot make it hold more
// memory than the machine has.
//
// Reading a page costs far more than its bytes: copies of its text, and the engine's tree, a
// node of some hundreds of bytes per tag or attribute. A page of nothing but `<div>` costs about
// 40 times its size, so sixteen workers reading 20 MB of it at once would need gigabytes. Each
// worker therefore takes its page's estimated cost from one shared budget before reading it and
// gives it back after; a page whose cost exceeds the whole budget is not read at all. Ordinary
// pages (tens of kilobytes, a few megabytes of cost) never wait.
//
// Links cost by what they resolve to, not by what the page spells: under an address of 1,900
// characters, `<a href=0>` of ten bytes becomes a text of about 1,900 bytes.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace tessaloom::crawl {

/// The estimated memory the workers of one crawl may spend reading pages at once.
inline constexpr std::size_t kParseBudgetBytes = 128 * 1024 * 1024;

class ParseBudget {
public:
    explicit ParseBudget(std::size_t capacity = kParseBudgetBytes) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }

    /// An upper estimate of the memory reading `body`, served from an address of
    /// `address_length` characters, costs: its copies (decoded text, the copy the record keeps,
    /// the engine's own; invalid bytes triple in UTF-8), a tree node per tag and per attribute,
    /// and the links the page keeps, each resolved against that address.
    static std::size_t cost_of(std::string_view body, std::size_t address_length = 0);

    /// Holds part of the budget until it goes.
    class Lease {
    public:
        Lease(ParseBudget& budget, std::size_t cost) : budget_(&budget), cost_(cost) {}
        Lease(Lease&& other) noexcept : budget_(other.budget_), cost_(other.cost_) { other.budget_ = nullptr; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (budget_) budget_->release(cost_);
        }

    private:
        ParseBudget* budget_;
        std::size_t cost_;
    };

    /// Waits until `cost` (at most the capacity) fits beside what other workers hold.
    Lease acquire(std::size_t cost);

private:
    void release(std::size_t cost);

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t in_use_ = 0;
};

}  // namespace tessaloom::crawl
