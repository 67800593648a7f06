#include <gtest/gtest.h>

#include "platform/app_core.hpp"

using namespace tessaloom::platform;

// The engine refuses a threshold out of order with those already set (it logs an assertion and
// keeps its default); every value the main window asks for must be the one it gets.
TEST(MainViewMemorySettings, EveryThresholdTakesEffect) {
    WebKitMemoryPressureSettings* settings = main_view_memory_settings();
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(settings), 2048u);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(settings), 0.6);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(settings), 0.9);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings), 0.0);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(settings), 5.0);
    webkit_memory_pressure_settings_free(settings);
}
