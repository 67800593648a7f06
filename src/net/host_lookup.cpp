/*
 * Turns a host into socket addresses, trying the cheapest source first: an address written as
 * text, then the caller's fixed entries, then the system's resolver. Only the resolver path starts
 * a thread; it shares a reference-counted, mutex-guarded record with the caller, which waits on it
 * until the result, a cancel or the deadline comes. Whichever side finishes last frees the record.
 */
#include "net/host_lookup.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/text.hpp"

namespace tessaloom::net {
namespace {

std::unexpected<Failure> failed(FailureKind kind, std::string text) {
    return std::unexpected(Failure{kind, std::move(text)});
}

std::string_view unbracketed(std::string_view text) {
    // The size test keeps front() and back() off an empty view; "[::1]" becomes "::1", while a
    // lone bracket stays and fails to parse later.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
    return text;
}

// An IP address written as text, as a socket address.
std::optional<HostAddress> numeric_address(std::string_view text) {
    // inet_pton needs a terminated string, which a view doesn't promise.
    const std::string plain(unbracketed(text));
    HostAddress a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.socket_address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.socket_address);
    if (inet_pton(AF_INET, plain.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, plain.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
    } else {
        return std::nullopt;
    }
    a.text = plain;
    return a;
}

// "host:port:address[,address…]" entries for this host and port; an IPv6 address may stand in
// brackets.
std::vector<HostAddress> fixed_addresses(std::string_view host, int port, const std::vector<std::string>& fixed) {
    std::vector<HostAddress> found;
    const std::string wanted_port = std::to_string(port);
    for (std::string_view entry : fixed) {
        const auto first = entry.find(':');
        const auto second = first == std::string_view::npos ? first : entry.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        // The port is compared as text, so "0443" doesn't match 443.
        if (!iequals_ascii(entry.substr(0, first), host) || entry.substr(first + 1, second - first - 1) != wanted_port)
            continue;
        std::string_view list = entry.substr(second + 1);
        while (!list.empty()) {
            const auto comma = list.find(',');
            // An item that is no address is dropped without losing its neighbours.
            if (auto a = numeric_address(list.substr(0, comma))) found.push_back(std::move(*a));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    return found;
}

// One lookup of the system's resolver on a thread of its own, so that the caller can stop
// waiting for it (a cancel, the deadline) while the resolver, which cannot be interrupted,
// finishes by itself.
struct PendingLookup {
    // Guards the three result fields below.
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    int error = 0;
    std::vector<HostAddress> addresses;
};

void run_lookup(const std::shared_ptr<PendingLookup>& pending, const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    std::vector<HostAddress> addresses;
    for (const addrinfo* ai = list; rc == 0 && ai; ai = ai->ai_next) {
        // The length test keeps the memcpy below within socket_address.
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        HostAddress a;
        std::memcpy(&a.socket_address, ai->ai_addr, ai->ai_addrlen);
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = ai->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr);
        if (!inet_ntop(ai->ai_family, raw, text, sizeof text)) continue;
        a.text = text;
        addresses.push_back(std::move(a));
    }
    if (list) ::freeaddrinfo(list);
    {
        // Taken only now, so that a slow lookup never blocks the waiter; the fields change
        // together, before done can be seen as true.
        std::lock_guard lock(pending->mutex);
        pending->error = rc;
        pending->addresses = std::move(addresses);
        pending->done = true;
    }
    pending->done_cv.notify_all();
}

}  // namespace

std::expected<std::vector<HostAddress>, Failure> look_up_host(std::string_view host, int port,
                                                              const std::vector<std::string>& fixed,
                                                              runtime::CancelToken* cancel,
                                                              std::chrono::steady_clock::time_point deadline) {
    if (auto literal = numeric_address(host)) return std::vector<HostAddress>{std::move(*literal)};
    // Matching entries that hold no readable address leave this empty, and the resolver is asked
    // after all.
    if (auto entries = fixed_addresses(host, port, fixed); !entries.empty()) return entries;

    if (cancel && cancel->cancelled()) return failed(FailureKind::cancelled, "cancelled");
    auto pending = std::make_shared<PendingLookup>();
    // The thread may outlive this call, so it gets its own copy of the name and its own reference
    // to the record.
    std::thread(run_lookup, pending, std::string(host)).detach();
    std::uint64_t waker = 0;
    if (cancel) waker = cancel->add_waker([pending] {
        std::lock_guard lock(pending->mutex);  // orders the wake-up after a waiter's check
        pending->done_cv.notify_all();
    });
    const auto over = [&] { return pending->done || (cancel && cancel->cancelled()); };
    std::unique_lock lock(pending->mutex);
    // max() means no deadline.
    if (deadline == std::chrono::steady_clock::time_point::max())
        pending->done_cv.wait(lock, over);
    else
        pending->done_cv.wait_until(lock, deadline, over);
    const bool done = pending->done;
    // The waker locks this same mutex, so it is released before calling into the token. Once done
    // was seen as true, the thread no longer touches the results, and they can be read unlocked.
    lock.unlock();
    if (cancel) cancel->remove_waker(waker);
    // A cancel wins even over a lookup that has finished.
    if (cancel && cancel->cancelled()) return failed(FailureKind::cancelled, "cancelled");
    if (!done) return failed(FailureKind::connect_timeout, "connection timed out");
    if (pending->error != 0 || pending->addresses.empty())
        return failed(FailureKind::no_connection, "could not resolve host");
    return std::move(pending->addresses);
}

}  // namespace tessaloom::net
