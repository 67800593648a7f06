/*
 * Builds the application context from an empty set of embedded files and pins the values it
 * carries: product identity, main window and content security policy. A deliberate change to one
 * of them has to be repeated here.
 */
#include "app/app_config.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(AppConfig, IdentityWindowAndPolicy) {
    // Null pointers with zero sizes: the context must build even when no file is embedded.
    static constexpr platform::EmbeddedAssetData kNoFiles{nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
    auto c = app::generated_context(kNoFiles);
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(c->identity.product_name, "Quorvane");
    EXPECT_EQ(c->identity.version, "1.0.0");
    // Folds three numbers into one comparison: 1 * 100 + 0 * 10 + 0 = 100 for version 1.0.0.
    EXPECT_EQ(c->identity.major * 100 + c->identity.minor * 10 + c->identity.patch, 100);
    EXPECT_EQ(c->main_window.label, "main");
    EXPECT_EQ(c->main_window.title, "Quorvane");
    EXPECT_EQ(c->main_window.url, "app://quorvane/index.html");
    EXPECT_EQ(c->main_window.width * 10000 + c->main_window.height, 1200 * 10000 + 800);
    EXPECT_EQ(c->main_window.min_width * 10000 + c->main_window.min_height, 800 * 10000 + 600);
    EXPECT_TRUE(c->main_window.maximized);
    EXPECT_EQ(c->main_window.background_rgba, 0xf0f4f8ffu);
    // Compared as one string, so a change in a directive's order or spacing fails too.
    EXPECT_EQ(c->content_security_policy,
              "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; "
              "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
              "worker-src 'self' blob:; "
              "connect-src 'self' app://quorvane https://www.googleapis.com https://serpapi.com; "
              "style-src 'self' 'unsafe-inline' data: blob:; "
              "img-src 'self' data: blob: app://quorvane");
}
