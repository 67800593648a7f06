// The WordPress commands through the dispatcher against a loopback fake of a WordPress site that
// checks Basic authentication on every request.
#include <gtest/gtest.h>

#include <fstream>

#include "base/base64.hpp"
#include "commands/stored_crawl_fixture.hpp"

namespace {

using namespace qv_test;

constexpr const char* kUser = "editor";
constexpr const char* kPassword = "abcd efgh ijkl mnop";

struct WpCommands : StoredCrawl {
    const std::string auth = "Basic " + tessaloom::base64_encode(std::string(kUser) + ":" + kPassword);

    json site(json extra = json::object()) {
        json a{{"siteUrl", " " + server.origin() + "// "}, {"username", kUser}, {"appPassword", kPassword}};
        for (auto& [k, v] : extra.items()) a[k] = v;
        return a;
    }

    // Routes `path` to `handler` for authorised requests; others get WordPress's 401.
    void serve(const std::string& path, std::function<HttpResponse(const HttpRequest&)> handler) {
        server.route(path, [this, handler](const HttpRequest& r) {
            if (r.header("Authorization") != auth)
                return HttpResponse{.status = 401, .body = R"({"code":"rest_not_logged_in"})"};
            return handler(r);
        });
    }
    void serve_json(const std::string& path, std::string body) {
        serve(path, [body](const HttpRequest&) { return HttpResponse::json(body); });
    }

    std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
};

TEST_F(WpCommands, VerifyConnectionTriesTheThreeRouteForms) {
    serve_json("/wp-json/wp/v2/users/me", R"({"id":1,"name":"Editor","slug":"editor"})");
    EXPECT_EQ(call_ok(app, "wp_verify_connection", site()).dump(), R"({"id":1,"name":"Editor","slug":"editor"})");
    EXPECT_EQ(server.requests()[0].header("Authorization"), auth);

    server.route("/wp-json/wp/v2/users/me", [](const HttpRequest&) { return HttpResponse::status_only(404); });
    serve("/", [](const HttpRequest& r) {
        return r.query == "rest_route=/wp/v2/users/me" ? HttpResponse::json(R"({"slug":"plain"})")
                                                       : HttpResponse::status_only(400);
    });
    EXPECT_EQ(call_ok(app, "wp_verify_connection", site())["slug"], "plain");
    const auto sent = targets();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()),
              (std::vector<std::string>{"GET /wp-json/wp/v2/users/me", "GET /index.php/wp-json/wp/v2/users/me",
                                        "GET /?rest_route=/wp/v2/users/me"}));

    EXPECT_EQ(call_error(app, "wp_verify_connection", site({{"appPassword", "wrong"}})),
              R"(WP 返回错误 401 Unauthorized: {"code":"rest_not_logged_in"})");

    // A failure of the third request gives the short text.
    server.route("/", [](const HttpRequest&) { return HttpResponse{.raw = std::string()}; });
    EXPECT_TRUE(call_error(app, "wp_verify_connection", site()).starts_with("连接验证失败: "));
    const std::string refused = call_error(
        app, "wp_verify_connection",
        site({{"siteUrl", "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port())}}));
    EXPECT_TRUE(refused.starts_with("连接验证失败（请确认站点地址正确且 WP REST API 可访问）: ")) << refused;
    EXPECT_EQ(refused.find(kPassword), std::string::npos);
}

TEST_F(WpCommands, TermsOfATaxonomy) {
    serve_json("/wp-json/wp/v2/categories", R"([{"id":1,"name":"Uncategorized","count":3}])");
    serve_json("/wp-json/wp/v2/tags", "[]");
    EXPECT_EQ(call_ok(app, "wp_get_categories", site()).dump(), R"([{"id":1,"name":"Uncategorized","count":3}])");
    EXPECT_EQ(call_ok(app, "wp_get_tags", site()).dump(), "[]");
    EXPECT_EQ(call_ok(app, "wp_get_terms", site({{"taxonomy", "categories"}})),
              call_ok(app, "wp_get_categories", site()));
    EXPECT_EQ(call_error(app, "wp_get_terms", site({{"taxonomy", "genres"}})), "WP 返回错误 404 Not Found: not found");
    EXPECT_EQ(call_error(app, "wp_get_tags", site({{"username", "nobody"}})),
              R"(WP 返回错误 401 Unauthorized: {"code":"rest_not_logged_in"})");
    EXPECT_TRUE(call_error(app, "wp_get_tags", site({{"siteUrl", ""}})).starts_with("请求 WP tags 失败: "));
    EXPECT_TRUE(call_error(app, "wp_get_tags", {{"siteUrl", "x"}}).starts_with("invalid args `username`"));
}

TEST_F(WpCommands, PushPostBodyAndFallback) {
    std::vector<json> bodies;
    serve("/wp-json/wp/v2/posts", [&](const HttpRequest& r) {
        bodies.push_back(json::parse(r.body));
        return HttpResponse{.status = 201, .body = R"({"id":55,"link":"https://blog.example/?p=55"})"};
    });
    EXPECT_EQ(call_ok(app, "push_wp_post", site({{"title", "T"}, {"content", "<p>C</p>"}})),
              R"({"id":55,"link":"https://blog.example/?p=55"})");
    call_ok(app, "push_wp_post",
            site({{"title", "T"}, {"content", ""}, {"status", "publish"}, {"categories", json::array()},
                  {"tags", {4, 5}}, {"featuredMedia", 9}}));
    call_ok(app, "push_wp_post", site({{"title", "T"}, {"content", ""}, {"status", ""}, {"categories", nullptr}}));
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], (json{{"title", "T"}, {"content", "<p>C</p>"}, {"status", "draft"}}));
    EXPECT_EQ(bodies[1], (json{{"title", "T"}, {"content", ""}, {"status", "publish"}, {"categories", json::array()},
                               {"tags", {4, 5}}, {"featured_media", 9}}));
    EXPECT_EQ(bodies[2], (json{{"title", "T"}, {"content", ""}, {"status", ""}}));
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");

    // Without pretty permalinks the site answers 404 first and creates the post at the rest_route form.
    server.route("/wp-json/wp/v2/posts", [](const HttpRequest&) { return HttpResponse::status_only(404); });
    serve("/", [](const HttpRequest& r) {
        return r.query == "rest_route=/wp/v2/posts" && r.method == "POST"
                   ? HttpResponse{.status = 201, .body = R"({"id":56})"}
                   : HttpResponse::status_only(404);
    });
    EXPECT_EQ(call_ok(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}})), R"({"id":56})");

    const std::string hints =
        "。若为 404，请确认：1) site_url 正确且可访问；2) WordPress REST API 已启用；3) 站点协议(http/https)与配置一致";
    server.route("/", [](const HttpRequest&) { return HttpResponse::status_only(404); });
    EXPECT_EQ(call_error(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}})),
              "WP 返回错误 404 Not Found（请求地址：" + server.origin() + "/wp-json/wp/v2/posts）" + hints);
    const auto before = server.request_count();
    EXPECT_EQ(call_error(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}, {"appPassword", "bad"}})),
              "WP 返回错误 404 Not Found（请求地址：" + server.origin() + "/wp-json/wp/v2/posts）" + hints);
    server.route("/wp-json/wp/v2/posts", [](const HttpRequest&) { return HttpResponse{.status = 401, .body = "{}"}; });
    EXPECT_EQ(call_error(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}})),
              "WP 返回错误 401 Unauthorized（请求地址：" + server.origin() + "/wp-json/wp/v2/posts）" + hints);
    EXPECT_EQ(server.request_count(), before + 3) << "two for the 404 pair, one for the 401";
}

TEST_F(WpCommands, PushFailureTextsNeverShowCredentialsTypedIntoTheAddress) {
    const std::string site_url =
        "http://me:hunter2@127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port());
    const std::string error = call_error(app, "push_wp_post", site({{"siteUrl", site_url}, {"title", "T"}, {"content", "C"}}));
    EXPECT_TRUE(error.starts_with("推送文章失败（请求 http://***@127.0.0.1:")) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos);
}

TEST_F(WpCommands, UploadFeaturedImage) {
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    for (const char* name : {"cover.jpeg", "PHOTO.JPG", "bad\xff.gif"}) std::ofstream(dir / name, std::ios::binary) << bytes;
    serve("/wp-json/wp/v2/media", [](const HttpRequest& r) {
        const bool float_id = r.body.find("PHOTO") != std::string::npos;
        return HttpResponse{.status = 201, .body = float_id ? R"({"id":12.0})" : R"({"id":321,"source_url":"x"})"};
    });
    const auto upload = [&](const std::string& file) {
        return call(app, "upload_wp_featured_image",
                    {{"baseUrl", server.origin()}, {"username", kUser}, {"password", kPassword},
                     {"filePath", (dir / file).string()}});
    };

    const auto ok = upload("cover.jpeg");
    ASSERT_TRUE(ok.ok) << ok.text;
    EXPECT_EQ(ok.text, "321");
    auto request = server.requests().back();
    EXPECT_EQ(request.header("Content-Disposition"), "attachment; filename=\"cover.jpeg\"");
    EXPECT_TRUE(request.header("Content-Type").starts_with("multipart/form-data; boundary="));
    EXPECT_NE(request.body.find("Content-Disposition: form-data; name=\"file\"; filename=\"cover.jpeg\"\r\n"
                                "Content-Type: image/jpeg\r\n\r\n" + bytes),
              std::string::npos);

    EXPECT_EQ(upload("PHOTO.JPG").text, "未获取到图片 ID");
    EXPECT_NE(server.requests().back().body.find("Content-Type: image/png"), std::string::npos) << "JPG is not jpg";

    ASSERT_TRUE(upload("bad\xff.gif").ok);
    EXPECT_EQ(server.requests().back().header("Content-Disposition"), "attachment; filename=\"image.png\"");

    const auto before = server.request_count();
    EXPECT_EQ(upload("missing.png").text, "读取文件失败: No such file or directory");
    EXPECT_EQ(server.request_count(), before);

    server.route("/wp-json/wp/v2/media", [](const HttpRequest&) { return HttpResponse::json(R"(["no id"])"); });
    EXPECT_EQ(upload("cover.jpeg").text, "未获取到图片 ID");
    server.route("/wp-json/wp/v2/media", [](const HttpRequest&) { return HttpResponse{.status = 413, .body = "too big"}; });
    EXPECT_EQ(upload("cover.jpeg").text, "WP 返回错误 413 Content Too Large: too big");
}

TEST_F(WpCommands, RemotePostsPage) {
    serve("/wp-json/wp/v2/posts", [](const HttpRequest&) {
        return HttpResponse::json(R"([{"id":7,"title":{"raw":"Raw","rendered":"Rendered"},"categories":[3,"4",5.5]},{"id":8}])")
            .with_header("X-WP-Total", "2")
            .with_header("X-WP-TotalPages", "abc");
    });
    const json page = call_ok(app, "wp_get_remote_posts", site({{"perPage", 250}, {"page", 0}, {"search", "  a b  "}}));
    EXPECT_EQ(server.requests().back().query,
              "per_page=100&page=1&_embed=1&orderby=modified&order=desc&context=edit&search=a%20b");
    ASSERT_EQ(page["posts"].size(), 2u);
    EXPECT_EQ(page["posts"][0]["title"]["raw"], "Raw");
    EXPECT_EQ(page["posts"][0]["categories"], json::array({3}));
    EXPECT_EQ(page["total"], 2);
    EXPECT_EQ(page["total_pages"], 1);
    std::vector<std::string> keys;
    for (const auto& [k, v] : page.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"posts", "total", "total_pages"}));

    // A site without pretty permalinks: the same query joined by "&".
    server.route("/wp-json/wp/v2/posts", [](const HttpRequest&) { return HttpResponse::status_only(404); });
    serve("/", [](const HttpRequest& r) {
        return r.query.starts_with("rest_route=/wp/v2/posts&per_page=5&page=2&") ? HttpResponse::json("[]")
                                                                                 : HttpResponse::json(R"({"code":"x"})");
    });
    EXPECT_EQ(call_ok(app, "wp_get_remote_posts", site({{"perPage", 5}, {"page", 2}})).dump(),
              R"({"posts":[],"total":0,"total_pages":1})");
    EXPECT_TRUE(call_error(app, "wp_get_remote_posts", site()).starts_with("解析文章列表失败: ")) << "an object";
    EXPECT_TRUE(call_error(app, "wp_get_remote_posts", site({{"perPage", 1.5}})).starts_with("invalid args `perPage`"));
}

TEST_F(WpCommands, UpdateRemotePostResolvesTagNames) {
    std::vector<std::string> created;
    int tag_pages = 0;
    serve("/wp-json/wp/v2/tags", [&](const HttpRequest& r) {
        if (r.method == "POST") {
            created.push_back(json::parse(r.body)["name"]);
            return HttpResponse{.status = 201, .body = R"({"id":)" + std::to_string(100 + created.size()) + "}"};
        }
        ++tag_pages;
        if (r.query == "per_page=100&page=1") {
            json page = json::array();
            for (int i = 1; i <= 99; ++i) page.push_back({{"id", 1000 + i}, {"name", "tag" + std::to_string(i)}});
            page.push_back({{"id", 7}, {"name", "Seo"}});
            return HttpResponse::json(page.dump());
        }
        return HttpResponse::json(R"([{"id":"8","name":"Bad id"},{"id":9},{"id":11,"name":"ÉTÉ"}])");
    });
    std::vector<json> updates;
    serve("/wp-json/wp/v2/posts/42", [&](const HttpRequest& r) {
        updates.push_back(json::parse(r.body));
        return HttpResponse::json(R"({"id":42,"link":"https://blog.example/?p=42"})");
    });

    const json updated = call_ok(app, "wp_update_remote_post",
                                 site({{"postId", 42},
                                       {"title", "New"},
                                       {"tags", {"SEO", " seo ", "New Tag", "été", "   ", "New Tag"}},
                                       {"categories", json::array()},
                                       {"featuredImageUrl", "https://blog.example/ignored.png"}}));
    EXPECT_EQ(updated["link"], "https://blog.example/?p=42");
    EXPECT_EQ(tag_pages, 2) << "a full first page asks for the next";
    EXPECT_EQ(created, (std::vector<std::string>{"New Tag", "New Tag"})) << "created tags are not looked up again";
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (json{{"title", {{"raw", "New"}}}, {"categories", json::array()}, {"tags", {7, 7, 101, 11, 102}}}));

    call_ok(app, "wp_update_remote_post", site({{"postId", 42}, {"tags", json::array()}, {"featuredImageUrl", "x"}}));
    EXPECT_EQ(updates[1], json::object()) << "no tags member; the image address changes nothing";
    EXPECT_EQ(tag_pages, 2);
    call_ok(app, "wp_update_remote_post",
            site({{"postId", 42}, {"tags", {"  "}}, {"content", "<p>x</p>"}, {"excerpt", "e"}, {"slug", "s"},
                  {"status", "draft"}, {"featuredMedia", 3}}));
    EXPECT_EQ(updates[2], (json{{"content", {{"raw", "<p>x</p>"}}}, {"excerpt", {{"raw", "e"}}}, {"slug", "s"},
                                {"tags", json::array()}, {"featured_media", 3}, {"status", "draft"}}));
    EXPECT_EQ(tag_pages, 4) << "the tags were listed although every name was blank";
}

TEST_F(WpCommands, UpdateRemotePostFailures) {
    serve("/wp-json/wp/v2/tags", [](const HttpRequest& r) {
        if (r.method == "POST") return HttpResponse{.status = 201, .body = R"({"name":"no id"})"};
        return HttpResponse::json("[]");
    });
    EXPECT_EQ(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"tags", {" Fresh "}}})),
              "创建标签 ' Fresh ' 失败，未返回 ID");
    EXPECT_EQ(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"title", "x"}})),
              "WP 返回错误 404 Not Found: not found");
    EXPECT_EQ(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"tags", {"x"}}, {"username", "bad"}})),
              R"(WP 返回错误 401 Unauthorized: {"code":"rest_not_logged_in"})");
    serve("/wp-json/wp/v2/tags", [](const HttpRequest&) { return HttpResponse::json(R"({"code":"x"})"); });
    EXPECT_TRUE(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"tags", {"x"}}})).starts_with("解析标签失败: "));

    // A site that ignores the page number keeps answering the same full page: listing stops.
    int pages = 0;
    serve("/wp-json/wp/v2/tags", [&](const HttpRequest& r) {
        if (r.method == "POST") return HttpResponse{.status = 201, .body = R"({"id":1})"};
        ++pages;
        json page = json::array();
        for (int i = 0; i < 100; ++i) page.push_back({{"id", i + 1}, {"name", "t" + std::to_string(i)}});
        return HttpResponse::json(page.dump());
    });
    serve_json("/wp-json/wp/v2/posts/1", R"({"id":1})");
    call_ok(app, "wp_update_remote_post", site({{"postId", 1}, {"tags", {"t5"}}}));
    EXPECT_EQ(pages, 2);
}

}  // namespace
