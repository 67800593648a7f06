/*
 * Draws increasing numbers from one shared atomic counter.
 */
#include "runtime/arrival.hpp"

#include <atomic>

namespace tessaloom::runtime {

std::uint64_t next_arrival() {
    static std::atomic<std::uint64_t> last{0};
    // fetch_add answers the old value, so the first call gives 1.
    return last.fetch_add(1) + 1;
}

}  // namespace tessaloom::runtime
