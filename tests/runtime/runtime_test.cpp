/*
 * Runs the channel, the thread pool and the cancel token under real threads, checking both what
 * they return and when they block. Values travel from senders to receivers through bounded
 * channels, and work handed to the pool comes back through futures. Short sleeps give another
 * thread time to start waiting, while the limits of several seconds are wide enough for a slow
 * machine.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cancel.hpp"
#include "runtime/channel.hpp"
#include "runtime/pool.hpp"

using namespace tessaloom::runtime;
using namespace std::chrono_literals;

// The room for 16 values is far below the 20000 sent, so the sender has to wait for the receivers
// again and again.
TEST(Channel, CloseKeepsWhatWasSent) {
    Channel<int> ch(16);
    std::atomic<long> sum{0};
    std::atomic<int> received{0};
    std::vector<std::thread> receivers;
    for (int r = 0; r < 4; ++r)
        receivers.emplace_back([&] {
            // The loop ends on the empty optional, which comes only once the channel is closed and
            // drained.
            while (auto v = ch.recv()) {
                sum += *v;
                ++received;
            }
        });
    for (int i = 1; i <= 20000; ++i) ASSERT_TRUE(ch.send(i));
    // Has to come before the joins, or the receivers would wait for more values forever.
    ch.close();
    for (auto& t : receivers) t.join();
    EXPECT_EQ(received.load(), 20000);
    // Count and sum together expose a lost or doubled value: 20000 * 20001 / 2 = 200010000.
    EXPECT_EQ(sum.load(), 20000L * 20001 / 2);
    EXPECT_FALSE(ch.send(1));
    EXPECT_TRUE(ch.finished());
}

TEST(Channel, BoundedSendWaitsAndTryFails) {
    Channel<int> ch(1);
    EXPECT_TRUE(ch.try_send(1));
    EXPECT_FALSE(ch.try_send(2));
    EXPECT_FALSE(ch.recv_for(1ms) == std::nullopt);
    EXPECT_EQ(ch.recv_for(1ms), std::nullopt);
}

TEST(Channel, BoundedInBytesASendWaitsUntilItFits) {
    // The second bound is in bytes, measured by the function given. The limit of 100 values is
    // never reached here, so every refusal below comes from the 10 bytes.
    Channel<std::string> ch(100, 10, [](const std::string& s) { return s.size(); });
    EXPECT_TRUE(ch.try_send("123456"));
    EXPECT_FALSE(ch.try_send("12345")) << "6 + 5 bytes would pass the bound";
    EXPECT_TRUE(ch.try_send("1234"));
    EXPECT_EQ(ch.bytes(), 10u);
    EXPECT_EQ(ch.recv(), "123456");
    EXPECT_EQ(ch.bytes(), 4u);

    // A waiting sender goes in once enough was taken.
    std::thread sender([&] { EXPECT_TRUE(ch.send("1234567")); });
    std::this_thread::sleep_for(20ms);
    // The sender is still outside, as 4 + 7 = 11 bytes would pass the bound.
    EXPECT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch.recv(), "1234");
    sender.join();
    EXPECT_EQ(ch.bytes(), 7u);

    // A value larger than the whole bound goes alone into an empty channel.
    EXPECT_EQ(ch.recv(), "1234567");
    // Without this exception such a value could never be sent, since no amount of receiving would
    // make 50 bytes fit into 10.
    EXPECT_TRUE(ch.try_send(std::string(50, 'x')));
    EXPECT_FALSE(ch.try_send("1"));
    EXPECT_EQ(ch.recv()->size(), 50u);
    EXPECT_EQ(ch.bytes(), 0u);
}

TEST(Pool, BlockingTasksDoNotStarveEachOther) {
    // 64 tasks that all wait for each other can only finish if the pool grows past any small size.
    constexpr int n = 64;
    std::atomic<int> arrived{0};
    std::vector<std::future<void>> futures;
    for (int i = 0; i < n; ++i)
        futures.push_back(spawn_with_future([&] {
            ++arrived;
            while (arrived.load() < n) std::this_thread::sleep_for(1ms);
        }));
    for (auto& f : futures) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    // All tasks were waiting at the same moment, each holding a thread of its own.
    EXPECT_GE(pool_thread_count(), static_cast<std::size_t>(n));
}

TEST(Pool, BackgroundWorkRunsAtALowerPriorityOnItsOwnThread) {
    // On Linux the nice value belongs to a thread, so the thread id is passed where a process id
    // is usual.
    const auto nice_of_this_thread = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int caller_nice = nice_of_this_thread();
    const auto caller = std::this_thread::get_id();
    auto seen = spawn_background_with_future([&] {
        return std::pair{nice_of_this_thread(), std::this_thread::get_id() != caller};
    }).get();
    // A higher nice value means lower priority. If the tests already run at a nicer level than the
    // background one, that level stays, hence the maximum.
    EXPECT_EQ(seen.first, std::max(caller_nice, kBackgroundNice));
    EXPECT_TRUE(seen.second);
    // The caller and the pool's threads keep their priority.
    EXPECT_EQ(nice_of_this_thread(), caller_nice);
    EXPECT_EQ(spawn_with_future(nice_of_this_thread).get(), caller_nice);
}

// The sleep returns false when cut short. Five seconds is far below the 30 asked for, so passing
// shows that the sleeper was woken.
TEST(CancelToken, CancelEndsSleepAtOnce) {
    auto token = std::make_shared<CancelToken>();
    auto start = std::chrono::steady_clock::now();
    auto f = spawn_with_future([token] { return token->sleep_for(30s); });
    std::this_thread::sleep_for(20ms);
    token->cancel();
    EXPECT_FALSE(f.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(token->cancelled());
}
