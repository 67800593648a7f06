// The WordPress commands through the dispatcher against a loopback fake of a WordPress site that
// checks Basic authentication on every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "base/base64.hpp"
#include "commands/stored_crawl_fixture.hpp"
#include "commands/wp.hpp"

namespace {

using namespace qv_test;

// Names as WordPress's database compares them (utf8mb4_unicode_ci): letter case and the accents
// of this test's names ignored.
std::string unicode_fold(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "\xC3\x89") == 0 || name.compare(i, 2, "\xC3\xA9") == 0) {
            out += 'e';
            ++i;
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        }
    }
    return out;
}

constexpr const char* kUser = "editor";
constexpr const char* kPassword = "abcd efgh ijkl mnop";

struct WpCommands : StoredCrawl {
    const std::string auth = "Basic " + tessaloom::base64_encode(std::string(kUser) + ":" + kPassword);

    json site(json extra = json::object()) {
        json a{{"siteUrl", " " + server.origin() + "// "}, {"username", kUser}, {"appPassword", kPassword}, {"locale", "zh-CN"}};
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

    // A taxonomy as WordPress serves it: `per_page` (default 10, at most 100) and `page`, with the
    // X-WP-Total and X-WP-TotalPages headers; a page past the end is WordPress's 400.
    static HttpResponse term_page(const std::vector<json>& terms, const HttpRequest& r) {
        std::size_t per_page = 10, page = 1;
        for (std::string_view rest = r.query; !rest.empty();) {
            const std::string_view pair = rest.substr(0, rest.find('&'));
            rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
            if (pair.starts_with("per_page=")) per_page = std::min<std::size_t>(100, std::stoul(std::string(pair.substr(9))));
            if (pair.starts_with("page=")) page = std::stoul(std::string(pair.substr(5)));
        }
        const std::size_t pages = std::max<std::size_t>(1, (terms.size() + per_page - 1) / per_page);
        if (page > pages) return HttpResponse{.status = 400, .body = R"({"code":"rest_post_invalid_page_number"})"};
        json list = json::array();
        for (std::size_t i = (page - 1) * per_page; i < std::min(terms.size(), page * per_page); ++i) list.push_back(terms[i]);
        return HttpResponse::json(list.dump())
            .with_header("X-WP-Total", std::to_string(terms.size()))
            .with_header("X-WP-TotalPages", std::to_string(pages));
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
    EXPECT_EQ(call_error(app, "wp_verify_connection", site({{"appPassword", "wrong"}, {"locale", "en-US"}})),
              R"(WP returned error 401 Unauthorized: {"code":"rest_not_logged_in"})");

    // A failure of the third request gives the short text.
    server.route("/", [](const HttpRequest&) { return HttpResponse{.raw = std::string()}; });
    EXPECT_TRUE(call_error(app, "wp_verify_connection", site()).starts_with("连接验证失败: "));
    const std::string refused = call_error(
        app, "wp_verify_connection",
        site({{"siteUrl", "http://127.0.0.1:" + std::to_string(tessaloom::testing::closed_loopback_port())}}));
    EXPECT_TRUE(refused.starts_with("连接验证失败（请确认站点地址正确且 WP REST API 可访问）: ")) << refused;
    EXPECT_EQ(refused.find(kPassword), std::string::npos);
}

TEST_F(WpCommands, TermsOfATaxonomyPageByPage) {
    std::vector<json> categories, tags;
    for (int i = 1; i <= 230; ++i)
        categories.push_back({{"id", i}, {"name", "Category " + std::to_string(i)}, {"count", i % 3}});
    for (int i = 1; i <= 12; ++i) tags.push_back({{"id", 100 + i}, {"name", "Tag " + std::to_string(i)}});
    serve("/wp-json/wp/v2/categories", [&](const HttpRequest& r) { return term_page(categories, r); });
    serve("/wp-json/wp/v2/tags", [&](const HttpRequest& r) { return term_page(tags, r); });

    const json all = call_ok(app, "wp_get_categories", site());
    ASSERT_EQ(all.size(), 230u);
    EXPECT_EQ(all[229]["name"], "Category 230");
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /wp-json/wp/v2/categories?per_page=100&page=1",
                                                   "GET /wp-json/wp/v2/categories?per_page=100&page=2",
                                                   "GET /wp-json/wp/v2/categories?per_page=100&page=3"}));
    EXPECT_EQ(call_ok(app, "wp_get_tags", site()).size(), 12u) << "more than WordPress's default page of 10";
    EXPECT_EQ(call_ok(app, "wp_get_terms", site({{"taxonomy", "categories"}})), all);

    EXPECT_EQ(call_error(app, "wp_get_terms", site({{"taxonomy", "genres"}})), "WP 返回错误 404 Not Found: not found");
    EXPECT_EQ(call_error(app, "wp_get_tags", site({{"username", "nobody"}})),
              R"(WP 返回错误 401 Unauthorized: {"code":"rest_not_logged_in"})");
    EXPECT_TRUE(call_error(app, "wp_get_tags", site({{"siteUrl", ""}})).starts_with("请求 WP tags 失败: "));
    EXPECT_TRUE(call_error(app, "wp_get_tags", {{"siteUrl", "x"}}).starts_with("invalid args `username`"));

    // Without paging headers a short page is the last; a site that ignores the page number
    // answers the same full page again, which ends the listing too.
    serve("/wp-json/wp/v2/tags", [](const HttpRequest&) {
        json page = json::array();
        for (int i = 0; i < 100; ++i) page.push_back({{"id", i + 1}, {"name", "t" + std::to_string(i)}});
        return HttpResponse::json(page.dump());
    });
    const auto before = server.request_count();
    EXPECT_EQ(call_ok(app, "wp_get_tags", site()).size(), 100u);
    EXPECT_EQ(server.request_count(), before + 2);
}

// A hostile or broken site: endless pages of fresh terms, or one page of any size. The listing
// ends at 10,000 terms or 32 MiB with a message, instead of growing without limit.
TEST_F(WpCommands, TermListingsEndAtABound) {
    serve("/wp-json/wp/v2/tags", [](const HttpRequest& r) {
        const int page = std::stoi(std::string(r.query.substr(r.query.find("page=", 9) + 5)));
        json list = json::array();
        for (int i = 0; i < 100; ++i) list.push_back({{"id", page * 100 + i}, {"name", "t" + std::to_string(page * 100 + i)}});
        return HttpResponse::json(list.dump()).with_header("X-WP-TotalPages", "1000");
    });
    EXPECT_EQ(call_error(app, "wp_get_tags", site({{"locale", "en-US"}})),
              "The site lists more than 10000 tags or more than 32 MiB of them; listing stopped");
    EXPECT_EQ(server.request_count(), 101u);

    const std::string name(33 << 20, 'n');
    serve("/wp-json/wp/v2/categories", [&](const HttpRequest&) {
        return HttpResponse::json(R"([{"id":1,"name":")" + name + R"("}])");
    });
    EXPECT_EQ(call_error(app, "wp_get_categories", site()), "站点的 categories 超过 10000 个或 32 MiB，已停止读取");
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
    call_ok(app, "push_wp_post", site({{"title", "T"}, {"content", ""}, {"excerpt", "Short."}, {"slug", "my-post"}}));
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[3], (json{{"title", "T"}, {"content", ""}, {"status", "draft"}, {"excerpt", "Short."}, {"slug", "my-post"}}));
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
    EXPECT_EQ(call_error(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}, {"locale", "en-US"}})),
              "WP returned error 401 Unauthorized (request address: " + server.origin() +
                  "/wp-json/wp/v2/posts). If it is 404, check that: 1) site_url is right and reachable; 2) the "
                  "WordPress REST API is enabled; 3) the site's protocol (http/https) matches the setting");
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
    // Through the dispatcher only a file chosen in the open dialog is read: none was.
    EXPECT_EQ(call_error(app, "upload_wp_featured_image",
                         {{"baseUrl", server.origin()}, {"username", kUser}, {"password", kPassword},
                          {"filePath", (dir / "cover.jpeg").string()}, {"locale", "zh-CN"}}),
              "只能上传在打开文件对话框中选择的文件");
    EXPECT_EQ(server.request_count(), 0u);

    struct Outcome {
        bool ok;
        std::string text;
    };
    const auto upload = [&](const std::string& file) {
        auto id = tessaloom::commands::upload_featured_image_where_allowed(
            server.origin(), kUser, kPassword, (dir / file).string(), [](std::string_view) { return true; }, "zh-CN");
        return id ? Outcome{true, std::to_string(*id)} : Outcome{false, id.error()};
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

// A featured image given by its address is uploaded to the media library before the post is
// written; when that fails, nothing is written and the user is told.
TEST_F(WpCommands, FeaturedImageByAddressIsUploadedFirst) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    server.route("/uploads/cover%20photo.png", [&](const HttpRequest&) { return HttpResponse::text(png, "image/png"); });
    server.route("/uploads/page.html", [](const HttpRequest&) { return HttpResponse::html("<p>no image</p>"); });
    std::vector<HttpRequest> media;
    serve("/wp-json/wp/v2/media", [&](const HttpRequest& r) {
        media.push_back(r);
        return HttpResponse{.status = 201, .body = R"({"id":77})"};
    });
    std::vector<json> bodies;
    const auto record = [&](const HttpRequest& r) {
        bodies.push_back(json::parse(r.body));
        return HttpResponse{.status = 201, .body = R"({"id":5})"};
    };
    serve("/wp-json/wp/v2/posts", record);
    serve("/wp-json/wp/v2/posts/5", record);

    const std::string image = server.url("/uploads/cover%20photo.png");
    call_ok(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}, {"featuredImageUrl", image}}));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].header("Content-Disposition"), "attachment; filename=\"cover photo.png\"");
    EXPECT_NE(media[0].body.find("Content-Type: image/png\r\n\r\n" + png), std::string::npos);
    EXPECT_EQ(bodies.back()["featured_media"], 77);

    call_ok(app, "wp_update_remote_post", site({{"postId", 5}, {"featuredImageUrl", image}}));
    EXPECT_EQ(bodies.back(), (json{{"featured_media", 77}}));

    // Tags typed by name when publishing: the site's own by id, a new one created.
    std::vector<json> tags{{{"id", 21}, {"name", "SEO"}}};
    serve("/wp-json/wp/v2/tags", [&](const HttpRequest& r) {
        if (r.method == "GET") return term_page(tags, r);
        return HttpResponse{.status = 201, .body = R"({"id":30,"name":"Tag 12"})"};
    });
    call_ok(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}, {"tagNames", {"seo", "Tag 12"}}}));
    EXPECT_EQ(bodies.back()["tags"], json::array({21, 30}));

    const auto before = bodies.size();
    const std::string refused =
        call_error(app, "push_wp_post", site({{"title", "T"}, {"content", "C"}, {"featuredImageUrl", server.url("/uploads/page.html")}}));
    EXPECT_TRUE(refused.starts_with("特色图片上传失败，文章未发布: ")) << refused;
    EXPECT_TRUE(call_error(app, "wp_update_remote_post",
                           site({{"postId", 5}, {"title", "x"}, {"featuredImageUrl", server.url("/missing.png")}}))
                    .starts_with("特色图片上传失败，文章未更新: "));
    EXPECT_EQ(bodies.size(), before) << "no post written without its image";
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
    // 12 tags (more than WordPress's default page of 10); creating a name the site already has in
    // another letter case is WordPress's term_exists.
    std::vector<json> tags;
    for (int i = 1; i <= 11; ++i) tags.push_back({{"id", 100 + i}, {"name", "Tag " + std::to_string(i)}});
    tags.push_back({{"id", 121}, {"name", "ÉTÉ"}});
    std::vector<std::string> created;
    serve("/wp-json/wp/v2/tags", [&](const HttpRequest& r) {
        if (r.method != "POST") return term_page(tags, r);
        const std::string name = json::parse(r.body)["name"];
        for (const auto& tag : tags)
            if (unicode_fold(tag["name"]) == unicode_fold(name))
                return HttpResponse{.status = 400,
                                    .body = json{{"code", "term_exists"}, {"message", "A term with the name provided already exists."},
                                                 {"data", {{"status", 400}, {"term_id", tag["id"]}}}}
                                                .dump()};
        created.push_back(name);
        tags.push_back({{"id", 200 + static_cast<int>(created.size())}, {"name", name}});
        return HttpResponse{.status = 201, .body = tags.back().dump()};
    });
    std::vector<json> updates;
    serve("/wp-json/wp/v2/posts/42", [&](const HttpRequest& r) {
        updates.push_back(json::parse(r.body));
        return HttpResponse::json(R"({"id":42,"link":"https://blog.example/?p=42"})");
    });

    const json updated = call_ok(app, "wp_update_remote_post",
                                 site({{"postId", 42},
                                       {"title", "New"},
                                       {"tags", {"tag 11", " Tag 1 ", "Fresh Idea", "fresh idea", "été", "   "}},
                                       {"categories", json::array()}}));
    EXPECT_EQ(updated["link"], "https://blog.example/?p=42");
    EXPECT_EQ(created, (std::vector<std::string>{"Fresh Idea"})) << "a name created once is reused in any case";
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (json{{"title", {{"raw", "New"}}}, {"categories", json::array()}, {"tags", {111, 101, 201, 121}}}));

    // Every tag removed: the post's tags are cleared, without listing the site's.
    const auto listed = server.request_count();
    call_ok(app, "wp_update_remote_post", site({{"postId", 42}, {"tags", json::array()}}));
    EXPECT_EQ(updates[1], (json{{"tags", json::array()}}));
    EXPECT_EQ(server.request_count(), listed + 1);

    // A name the site holds only under another spelling of its collation ("Ete" for "ÉTÉ").
    call_ok(app, "wp_update_remote_post", site({{"postId", 42}, {"tags", {"Ete"}}}));
    EXPECT_EQ(updates[2], (json{{"tags", {121}}}));

    call_ok(app, "wp_update_remote_post",
            site({{"postId", 42}, {"content", "<p>x</p>"}, {"excerpt", "e"}, {"slug", "s"}, {"status", "draft"},
                  {"featuredMedia", 3}}));
    EXPECT_EQ(updates[3], (json{{"content", {{"raw", "<p>x</p>"}}}, {"excerpt", {{"raw", "e"}}}, {"slug", "s"},
                                {"featured_media", 3}, {"status", "draft"}}));
}

TEST_F(WpCommands, UpdateRemotePostFailures) {
    serve("/wp-json/wp/v2/tags", [](const HttpRequest& r) {
        if (r.method == "POST") return HttpResponse{.status = 201, .body = R"({"name":"no id"})"};
        return HttpResponse::json("[]");
    });
    EXPECT_EQ(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"tags", {" Fresh "}}})),
              "创建标签 'Fresh' 失败，未返回 ID");
    EXPECT_EQ(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"title", "x"}})),
              "WP 返回错误 404 Not Found: not found");
    EXPECT_EQ(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"tags", {"x"}}, {"username", "bad"}})),
              R"(WP 返回错误 401 Unauthorized: {"code":"rest_not_logged_in"})");
    serve("/wp-json/wp/v2/tags", [](const HttpRequest&) { return HttpResponse::json(R"({"code":"x"})"); });
    EXPECT_TRUE(call_error(app, "wp_update_remote_post", site({{"postId", 1}, {"tags", {"x"}}})).starts_with("解析响应失败: "));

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
