// The reason a failed page carries, in the crawl's language.
#include "crawl/failure_reason.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FailureReason, RenderingFailuresAreSaidInTheCrawlsLanguage) {
    struct Case {
        const char* error;
        const char* english;
    };
    const Case cases[] = {
        {"页面加载失败: http://127.0.0.1:9/a: Connection refused",
         "The page could not be loaded: http://127.0.0.1:9/a: Connection refused"},
        {"JS 渲染超时（45s），请确认目标站可访问: http://127.0.0.1:9/stuck",
         "Rendering timed out (45 s); check that the site is reachable: http://127.0.0.1:9/stuck"},
        {"WebView 创建失败: no window to render in", "Could not open the rendering window: no window to render in"},
        {"Request failed for http://127.0.0.1:9/x: redirect loop at http://127.0.0.1:9/y",
         "Redirect loop: the redirects lead back to http://127.0.0.1:9/y"},
        {"something else entirely", "something else entirely"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaloom::crawl::failure_reason(c.error, "en-US"), c.english) << c.error;
        if (std::string_view(c.error).starts_with("Request failed")) continue;
        EXPECT_EQ(tessaloom::crawl::failure_reason(c.error, "zh-CN"), c.error) << "Chinese keeps the text as it is";
    }
}

}  // namespace
