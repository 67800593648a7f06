// Serving the interface from the embedded table, on a small file set that the real build tool
// embedded (tests/data/platform-dist).
#include "platform/asset_table.hpp"

#include <gtest/gtest.h>

using namespace tessaloom::platform;

namespace {

const std::string kScriptHash = "'sha256-NZTpFBzdFzuMzKjuI4DnLN3Y3QeHEBCn3zpBbDWnenQ='";  // a.js with LF ends
// Listed last for /index.html and absent for /docs/index.html, so this hash belongs to the one
// document and not to a script that both share.
const std::string kInlineHash = "'sha256-k6+vjIYM1PKscQP9nMzHlNs4U/Kp18txfa8N7dBHgm8='";
// script-src stands between two other directives, so the test can tell that hashes are added at
// its end and not at the end of the whole policy.
const std::string kPolicy = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'";

EmbeddedAssetTable table() { return EmbeddedAssetTable(embedded_interface_assets()); }

}  // namespace

TEST(AssetTable, LookupAndHashes) {
    auto t = table();
    EXPECT_EQ(t.size(), 5u);
    EXPECT_EQ(t.get("/locales/en-US.json"), "{\"hello\":\"world\"}\n");
    // get matches whole keys only: neither a key cut short by one letter nor one without its
    // leading slash finds the entry. Mapping request paths to keys is left to serve_asset.
    EXPECT_EQ(t.get("/locales/en-US.jso"), std::nullopt);
    EXPECT_EQ(t.get("locales/en-US.json"), std::nullopt);
    // CR LF and lone CR count as LF; equal files give equal entries; the document adds its own.
    EXPECT_EQ(t.script_hashes("/index.html"), (std::vector<std::string>{kScriptHash, kScriptHash, kInlineHash}));
    EXPECT_EQ(t.script_hashes("/docs/index.html"), (std::vector<std::string>{kScriptHash, kScriptHash}));
}

TEST(AssetTable, ServingTable) {
    struct Case {
        const char* path;
        const char* key;
        const char* type;
        bool policy;
    };
    // An empty path and "/" give the root document, /docs and /docs/index both find
    // /docs/index.html, and a path with no entry, such as /crawl/results/7, falls back to
    // /index.html. Only the HTML results carry a policy.
    const Case cases[] = {
        {"/", "/index.html", "text/html", true},
        {"", "/index.html", "text/html", true},
        {"/index.html", "/index.html", "text/html", true},
        {"/locales/en-US.json", "/locales/en-US.json", "application/json", false},
        {"/assets/a.js", "/assets/a.js", "text/javascript", false},
        {"/assets/b.mjs", "/assets/b.mjs", "text/javascript", false},
        {"/docs", "/docs/index.html", "text/html", true},
        {"/docs/index", "/docs/index.html", "text/html", true},
        {"/crawl/results/7", "/index.html", "text/html", true},
    };
    auto t = table();
    for (const auto& c : cases) {
        auto r = serve_asset(t, c.path, kPolicy);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->key, c.key) << c.path;
        EXPECT_EQ(r->content_type, c.type) << c.path;
        EXPECT_EQ(r->content_security_policy.has_value(), c.policy) << c.path;
    }
    auto doc = serve_asset(t, "/", kPolicy);
    EXPECT_EQ(*doc->content_security_policy,
              "default-src 'self'; script-src 'self' 'unsafe-inline' " + kScriptHash + " " + kScriptHash + " " +
                  kInlineHash + "; style-src 'self' 'unsafe-inline'");
    // With no /index.html to fall back on, even "/" gives no result.
    EXPECT_EQ(serve_asset(EmbeddedAssetTable(), "/", kPolicy), std::nullopt);
}

TEST(AssetTable, ContentTypes) {
    // The ending is compared without regard to case, and a dot in a folder name does not count:
    // /dir.v1/file has no ending and gets the same default as an unknown one.
    const std::pair<const char*, const char*> cases[] = {
        {"/a.CSS", "text/css"},   {"/i.svg", "image/svg+xml"}, {"/f.ico", "image/vnd.microsoft.icon"},
        {"/w.woff2", "font/woff2"}, {"/x.unknown", "application/octet-stream"}, {"/dir.v1/file", "application/octet-stream"},
    };
    for (auto [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}
