// What the crawl does with each kind of failed fetch: whether it tries again, and the reason the
// page's record carries in the crawl's language.
#include "crawl/failure_reason.hpp"

#include <gtest/gtest.h>

namespace {

using tessaloom::crawl::FetchError;
using tessaloom::crawl::FetchFailure;

TEST(FailureReason, EachKindDecidesTheRetryAndTheReason) {
    struct Case {
        FetchError error;
        bool retried;
        const char* english;
        const char* chinese;  // nullptr: the text as it is
    };
    const std::string refused = "Request failed for http://127.0.0.1:9/a: connection refused";
    const Case cases[] = {
        {{FetchFailure::unreachable, refused, "connection refused"},
         true, "The page could not be fetched: connection refused", "无法获取页面：connection refused"},
        {{FetchFailure::connect_timeout, "Request failed for http://127.0.0.1:9/a: connection timed out",
          "connection timed out"},
         true, "The server did not answer in time (connection timed out)", "服务器未在限定时间内响应（connection timed out）"},
        {{FetchFailure::no_answer, "Request failed for http://127.0.0.1:9/a: empty reply from server",
          "empty reply from server"},
         true, "The page could not be fetched: empty reply from server", "无法获取页面：empty reply from server"},
        {{FetchFailure::timed_out, "Failed to read body for http://127.0.0.1:9/a: operation timed out",
          "operation timed out"},
         false, "The server did not answer in time (operation timed out)", "服务器未在限定时间内响应（operation timed out）"},
        {{FetchFailure::redirect_loop, "Request failed for http://127.0.0.1:9/x: redirect loop at http://127.0.0.1:9/y",
          "http://127.0.0.1:9/y"},
         false, "Redirect loop: the redirects lead back to http://127.0.0.1:9/y", "重定向循环：重定向回到了 http://127.0.0.1:9/y"},
        {{FetchFailure::too_many_redirects, "Request failed for http://127.0.0.1:9/x: too many redirects",
          "too many redirects"},
         false, "Too many redirects (more than 10)", "重定向次数过多（超过 10 次）"},
        {{FetchFailure::unreadable_body, "Failed to read body for http://127.0.0.1:9/a: compressed body cut short",
          "compressed body cut short"},
         false, "The page's content could not be read or decoded: compressed body cut short",
         "无法读取或解码页面内容：compressed body cut short"},
        {{FetchFailure::not_fetched, "Request failed for https://127.0.0.1:9/a: certificate verification failed",
          "certificate verification failed"},
         false, "The page could not be fetched: certificate verification failed", "无法获取页面：certificate verification failed"},
        // The rendering window's failures are worded in Chinese where they arise.
        {{FetchFailure::render_load, "页面加载失败: http://127.0.0.1:9/a: Connection refused",
          "http://127.0.0.1:9/a: Connection refused"},
         false, "The page could not be loaded: http://127.0.0.1:9/a: Connection refused", nullptr},
        {{FetchFailure::render_timeout, "JS 渲染超时（45s），请确认目标站可访问: http://127.0.0.1:9/stuck",
          "http://127.0.0.1:9/stuck"},
         false, "Rendering timed out (45 s); check that the site is reachable: http://127.0.0.1:9/stuck", nullptr},
        {{FetchFailure::render_window, "WebView 创建失败: no window to render in", "no window to render in"},
         false, "Could not open the rendering window: no window to render in", nullptr},
        {{FetchFailure::other, "something else entirely", ""}, false, "something else entirely", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaloom::crawl::worth_retrying(c.error.kind), c.retried) << c.error.text;
        EXPECT_EQ(tessaloom::crawl::failure_reason(c.error, "en-US"), c.english) << c.error.text;
        EXPECT_EQ(tessaloom::crawl::failure_reason(c.error, "zh-CN"), c.chinese ? c.chinese : c.error.text)
            << c.error.text;
    }
}

// Every reason a page keeps is shown and stored: addresses in it lose the user name and password
// typed into them, whichever words surround them.
TEST(FailureReason, AddressesInReasonsLoseTheirCredentials) {
    const FetchError stuck{FetchFailure::render_timeout, "JS 渲染超时（45s），请确认目标站可访问: http://u:pw@127.0.0.1:9/stuck",
                           "http://u:pw@127.0.0.1:9/stuck"};
    EXPECT_EQ(tessaloom::crawl::failure_reason(stuck, "en-US"),
              "Rendering timed out (45 s); check that the site is reachable: http://***@127.0.0.1:9/stuck");
    EXPECT_EQ(tessaloom::crawl::failure_reason(stuck, "zh-CN"), "JS 渲染超时（45s），请确认目标站可访问: http://***@127.0.0.1:9/stuck");
    const FetchError loop{FetchFailure::redirect_loop, "redirect loop at https://u:pw@a.test/y", "https://u:pw@a.test/y"};
    EXPECT_EQ(tessaloom::crawl::failure_reason(loop, "zh-CN"), "重定向循环：重定向回到了 https://***@a.test/y");
    EXPECT_EQ(tessaloom::crawl::refused_redirect_reason("ftp://u:pw@files.test/a", "en-US"),
              "The page redirects to ftp://***@files.test/a, which is no web address (only http and https are followed)");
    EXPECT_EQ(tessaloom::crawl::robots_unavailable_reason("HTTP 500 at http://u:pw@a.test/robots.txt", "en-US")
                  .find("pw"),
              std::string::npos);
}

}  // namespace
