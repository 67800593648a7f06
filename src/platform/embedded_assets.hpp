#pragma once
// The interface's files as the build embeds them (scripts/embed_assets.cpp writes the data):
// brotli-compressed bytes in one blob, a perfect-hash table over their keys ("/index.html",
// "/assets/index-abc.js"), the CSP source of every script file and of every HTML document's
// inline scripts. Nothing here is written at run time.
#include <cstdint>
#include <string_view>

namespace tessaloom::platform {

struct EmbeddedFile {
    std::string_view key;     // "/" + path relative to the build folder
    std::uint32_t offset;     // of the compressed bytes in the blob
    std::uint32_t size;       // compressed size
    std::uint32_t plain_size; // size after decompression
};

struct EmbeddedDocumentHashes {
    std::string_view key;                  // an HTML document's key
    const std::string_view* hashes;        // "'sha256-…'" of each inline script
    std::uint32_t count;
};

struct EmbeddedAssetData {
    const unsigned char* blob;
    const EmbeddedFile* files;  // indexed by perfect-hash slot
    std::uint32_t file_count;
    const std::uint32_t* displacements;  // one per bucket; 0 = empty bucket
    std::uint32_t bucket_count;
    const std::string_view* script_hashes;  // one per .js/.mjs file, in walk order
    std::uint32_t script_hash_count;
    const EmbeddedDocumentHashes* documents;
    std::uint32_t document_count;
};

/// The interface files of this build (the generated source; linked into the program only).
const EmbeddedAssetData& embedded_interface_assets();

/// The hash shared by the build tool and the lookup: FNV-1a over the key, seeded, then mixed.
constexpr std::uint64_t asset_key_hash(std::uint32_t seed, std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

/// Slot of `key` in `data.files`, or -1 when the key cannot be there. One bucket hash, one slot
/// hash; the caller still compares the key.
constexpr long asset_slot(const EmbeddedAssetData& data, std::string_view key) {
    if (data.file_count == 0 || data.bucket_count == 0) return -1;
    std::uint32_t d = data.displacements[asset_key_hash(0, key) % data.bucket_count];
    if (d == 0) return -1;
    return static_cast<long>(asset_key_hash(d, key) % data.file_count);
}

}  // namespace tessaloom::platform
