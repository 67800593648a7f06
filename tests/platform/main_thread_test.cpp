#include "platform/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

using namespace tessaloom::platform;

// Work handed over from other threads runs on the thread that runs the main loop, also when it
// is queued before the loop starts; on the main thread itself it runs at once.
TEST(MainThread, RunOnMainFromWorkers) {
    mark_main_thread();
    int inline_runs = 0;
    run_on_main([&] { ++inline_runs; });
    EXPECT_EQ(inline_runs, 1);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread::id ran_on;
    std::thread early([&] {
        auto answer = run_on_main_future([&] {
            ran_on = std::this_thread::get_id();
            return 42;
        });
        EXPECT_EQ(answer.get(), 42);
        run_on_main([loop] { g_main_loop_quit(loop); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // queued before the loop runs
    g_main_loop_run(loop);
    early.join();
    g_main_loop_unref(loop);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}
