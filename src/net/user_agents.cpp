#include "net/user_agents.hpp"

#include <atomic>
#include <cstdint>

namespace tessaloom::net {

std::string_view next_user_agent() {
    static std::atomic<std::uint64_t> cursor{0};
    return user_agent_at(static_cast<std::size_t>(cursor.fetch_add(1) % kUserAgentPool.size()));
}

}  // namespace tessaloom::net
