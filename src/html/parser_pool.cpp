#include "html/parser_pool.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessaloom::html::detail {
namespace {

// Idle sets may hold the memory of about 3 MiB of parsed input (roughly 100 MB): enough for one
// set per crawl worker on ordinary pages, or one set that last held a 2 MB page.
constexpr std::size_t kIdleWeightBudget = 3u << 20;
// An empty set already holds about 1 MB of pools; count it as if it had parsed 32 KiB.
constexpr std::size_t kMinWeight = 32u << 10;
constexpr std::size_t kMaxIdleSets = 64;

std::size_t weight_of(const ParserSet* s) { return std::max(s->weight, kMinWeight); }

void destroy(ParserSet* s) {
    if (s == nullptr) return;
    if (s->tree != nullptr) myhtml_tree_destroy(s->tree);
    if (s->engine != nullptr) myhtml_destroy(s->engine);
    delete s;
}

ParserSet* create() {
    auto* s = new ParserSet;
    s->engine = myhtml_create();
    if (s->engine == nullptr || myhtml_init(s->engine, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != 0) {
        if (s->engine != nullptr) {
            myhtml_destroy(s->engine);
            s->engine = nullptr;
        }
        destroy(s);
        return nullptr;
    }
    s->tree = myhtml_tree_create();
    if (s->tree == nullptr || myhtml_tree_init(s->tree, s->engine) != 0) {
        if (s->tree != nullptr) {
            myhtml_tree_destroy(s->tree);
            s->tree = nullptr;
        }
        destroy(s);
        return nullptr;
    }
    return s;
}

struct Pool {
    std::mutex mutex;
    std::vector<ParserSet*> idle;  // ordered by weight, lightest first
    std::size_t idle_weight = 0;
};

// Never destroyed, so a document that outlives static destruction can still hand its set back.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

ParserSet* acquire_parser(std::size_t input_size) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        if (!p.idle.empty()) {
            // The lightest set that already has room for this page, else the heaviest one.
            auto it = std::find_if(p.idle.begin(), p.idle.end(),
                                   [&](const ParserSet* s) { return s->weight >= input_size; });
            if (it == p.idle.end()) it = std::prev(p.idle.end());
            ParserSet* s = *it;
            p.idle.erase(it);
            p.idle_weight -= weight_of(s);
            return s;
        }
    }
    return create();
}

void release_parser(ParserSet* set) {
    if (set == nullptr) return;
    myhtml_tree_clean(set->tree);
    const std::size_t w = weight_of(set);
    std::vector<ParserSet*> evicted;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        if (w > kIdleWeightBudget) {
            evicted.push_back(set);
        } else {
            // Make room by dropping the lightest sets: they are the cheapest to build again.
            while (!p.idle.empty() &&
                   (p.idle_weight + w > kIdleWeightBudget || p.idle.size() >= kMaxIdleSets)) {
                p.idle_weight -= weight_of(p.idle.front());
                evicted.push_back(p.idle.front());
                p.idle.erase(p.idle.begin());
            }
            auto at = std::upper_bound(p.idle.begin(), p.idle.end(), set->weight,
                                       [](std::size_t v, const ParserSet* s) { return v < s->weight; });
            p.idle.insert(at, set);
            p.idle_weight += w;
        }
    }
    for (ParserSet* s : evicted) destroy(s);
}

}  // namespace tessaloom::html::detail
