/*
 * Answers a request path with an embedded interface file: its bytes, its content type and, for
 * HTML, a content security policy. serve_asset turns the path into a few candidate keys and asks
 * the table for each in turn. The table finds the entry and decompresses it anew on each request,
 * keeping no copy. For HTML, the hashes stored for scripts are then merged into the caller's
 * policy. The table only points at its data, which must outlive it.
 */
#include "platform/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"

namespace tessaloom::platform {
namespace {

constexpr std::string_view kTarget = "tessaloom::platform::assets";

bool ends_with_html(std::string_view key) { return key.ends_with(".html") || key.ends_with(".htm"); }

// Gives a default-built table something to point at, so the methods can read data_ without a null
// check.
constexpr EmbeddedAssetData kEmpty{nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

}  // namespace

EmbeddedAssetTable::EmbeddedAssetTable() : data_(&kEmpty) {}

const EmbeddedFile* EmbeddedAssetTable::find(std::string_view key) const {
    long slot = asset_slot(*data_, key);
    if (slot < 0) return nullptr;
    const EmbeddedFile& f = data_->files[slot];
    // The slot may hold a different key from the one asked for, so the stored key decides.
    return f.key == key ? &f : nullptr;
}

bool EmbeddedAssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
    const EmbeddedFile* f = find(key);
    if (!f) return std::nullopt;
    std::string out(f->plain_size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t out_size = out.size();
    auto rc = BrotliDecoderDecompress(f->size, data_->blob + f->offset, &out_size,
                                      reinterpret_cast<uint8_t*>(out.data()));
    // A result shorter than the recorded size counts as a failure too, so callers never get a
    // string padded with zero bytes.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != f->plain_size) return std::nullopt;
    return out;
}

std::vector<std::string> EmbeddedAssetTable::script_hashes(std::string_view document_key) const {
    std::vector<std::string> out;
    out.reserve(data_->script_hash_count);
    for (std::uint32_t i = 0; i < data_->script_hash_count; ++i) out.emplace_back(data_->script_hashes[i]);
    for (std::uint32_t d = 0; d < data_->document_count; ++d) {
        const auto& doc = data_->documents[d];
        if (doc.key != document_key) continue;
        for (std::uint32_t i = 0; i < doc.count; ++i) out.emplace_back(doc.hashes[i]);
    }
    return out;
}

std::string content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain"},
        {".md", "text/markdown"},
        {".xml", "application/xml"},
        {".wasm", "application/wasm"},
        {".mp4", "video/mp4"},
    }};
    std::string lower = ascii_lower(key);
    auto dot = lower.rfind('.');
    auto slash = lower.rfind('/');
    // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
    std::string_view ext = std::string_view(lower).substr(dot);
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
    if (hashes.empty()) return std::string(policy);
    std::string out;
    std::string_view rest = policy;
    bool first = true;
    while (!rest.empty() || first) {
        // Only a semicolon followed by a space separates directives.
        auto sep = rest.find("; ");
        std::string_view directive = rest.substr(0, sep);
        if (!first) out += "; ";
        first = false;
        out += directive;
        // The space in the prefix keeps longer names such as script-src-elem from matching. With
        // one hash H, "default-src 'self'; script-src 'self'" becomes "default-src 'self';
        // script-src 'self' H".
        if (directive.starts_with("script-src ") || directive == "script-src")
            for (const auto& h : hashes) out += " " + h;
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 2);
    }
    return out;
}

std::optional<AssetResponse> serve_asset(const EmbeddedAssetTable& table, std::string_view path,
                                         std::string_view policy) {
    // An empty path becomes "/", which also makes the front() below valid.
    std::string key(path.empty() ? "/" : path);
    if (key.front() != '/') key.insert(key.begin(), '/');
    // "about" gives "/about", "/about.html", "/about/index.html" and last "/index.html".
    const std::string tries[] = {key, key + ".html", (key.ends_with('/') ? key + "index.html" : key + "/index.html"),
                                 "/index.html"};
    for (std::size_t i = 0; i < std::size(tries); ++i) {
        // An entry that fails to decompress is passed over like a missing one.
        if (auto bytes = table.get(tries[i])) {
            // The type follows the key that matched, not the requested path: "/logo.png" answered
            // by "/index.html" goes out as text/html.
            AssetResponse r{tries[i], std::move(*bytes), content_type_for(tries[i]), std::nullopt};
            if (ends_with_html(r.key))
                r.content_security_policy = policy_with_script_hashes(policy, table.script_hashes(r.key));
            return r;
        }
        if (i + 1 < std::size(tries))
            log::debug(kTarget, "asset {} not found, trying {}", tries[i], tries[i + 1]);
    }
    return std::nullopt;
}

}  // namespace tessaloom::platform
