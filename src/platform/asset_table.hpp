#pragma once
// Lookup and serving of the embedded interface files. Pure functions of the embedded data, so
// the scheme handler's behaviour is testable without a web view.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded_assets.hpp"

namespace tessaloom::platform {

class EmbeddedAssetTable {
public:
    /// An empty table.
    EmbeddedAssetTable();
    explicit EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(&data) {}

    /// The file's decompressed bytes; nothing when the key is absent or does not decompress.
    std::optional<std::string> get(std::string_view key) const;
    bool contains(std::string_view key) const;

    /// CSP sources for an HTML document: every script file's hash, then the document's own.
    std::vector<std::string> script_hashes(std::string_view document_key) const;

    std::size_t size() const { return data_->file_count; }

private:
    const EmbeddedFile* find(std::string_view key) const;
    const EmbeddedAssetData* data_;
};

/// Content type by the key's extension; "application/octet-stream" when nothing fits.
std::string content_type_for(std::string_view key);

/// The policy with `hashes` appended to its script-src directive; the rest unchanged.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

struct AssetResponse {
    std::string key;  // the key finally served
    std::string bytes;
    std::string content_type;
    std::optional<std::string> content_security_policy;  // HTML documents only
};

/// Answers a request path from the table: the key, key + ".html", key + "/index.html", then
/// "/index.html". Nothing only when even "/index.html" is missing.
std::optional<AssetResponse> serve_asset(const EmbeddedAssetTable& table, std::string_view path,
                                         std::string_view policy);

}  // namespace tessaloom::platform
