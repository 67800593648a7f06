#include "net/service_origins.hpp"

#include <map>
#include <mutex>

namespace tessaloom::net {
namespace {

std::mutex& overrides_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::string, std::less<>>& overrides() {
    static std::map<std::string, std::string, std::less<>> m;
    return m;
}

}  // namespace

std::string service_origin(const ServiceAddress& service) {
    std::lock_guard lock(overrides_mutex());
    const auto& map = overrides();
    if (map.empty()) return std::string(service.origin);
    auto it = map.find(service.name);
    return it == map.end() ? std::string(service.origin) : it->second;
}

void set_service_origin_for_tests(std::string_view name, std::string origin) {
    std::lock_guard lock(overrides_mutex());
    if (origin.empty())
        overrides().erase(std::string(name));
    else
        overrides().insert_or_assign(std::string(name), std::move(origin));
}

}  // namespace tessaloom::net
