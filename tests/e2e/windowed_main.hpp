#pragma once
// The main of a test program whose tests open real windows: GTK's main loop owns the main thread,
// so the tests run beside it and end the loop when they are done.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/app.hpp"
#include "platform/main_thread.hpp"

namespace tessaloom::testing {

/// Builds the application as `app_name` into `app` (the tests' handle), then runs every test.
/// Without a display it says so on stderr and fails.
inline int run_windowed_tests(int argc, char** argv, const char* app_name, platform::AppHandle& app) {
    ::testing::InitGoogleTest(&argc, argv);
    platform::AppBuilder builder;
    auto built = builder.build({.app_name = app_name});
    if (!built) {
        std::fprintf(stderr, "no display for the test's windows: %s\n", built.error().c_str());
        return 1;
    }
    app = *built;
    int result = 1;
    std::thread tests([&] {
        result = RUN_ALL_TESTS();
        platform::run_on_main([] { gtk_main_quit(); });
    });
    gtk_main();
    tests.join();
    return result;
}

}  // namespace tessaloom::testing
