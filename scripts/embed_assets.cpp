// Build tool: embeds the built interface (ui/dist) into the program.
//
//   qv_embed <dist folder> <output.cpp>
//
// Writes <output.cpp> and <output.cpp>.bin. The .bin holds every file brotli-compressed, back to
// back; the .cpp pulls it in with .incbin (fast to compile whatever its size) and defines the
// perfect-hash table over the keys, the CSP hash of every script file (text with CR LF / CR turned
// into LF) and the hashes of each HTML document's inline scripts. A missing folder gives an empty
// table with a warning, so the back end can be built before the interface.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/embedded_assets.hpp"

namespace fs = std::filesystem;
using tessaloom::platform::asset_key_hash;

namespace {

struct Entry {
    std::string key;
    std::string compressed;
    std::size_t plain_size = 0;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string compress(const std::string& plain) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(plain.size());
    if (out_size == 0) out_size = plain.size() + 1024;
    std::string out(out_size, '\0');
    // The best quality costs about 1 s per MB; the big source maps get a cheaper one.
    const int quality = plain.size() <= (2u << 20) ? BROTLI_MAX_QUALITY : 9;
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const uint8_t*>(plain.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(out_size);
    return out;
}

std::string normalise_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// "'sha256-<base64 of the digest of the text with LF line ends>'"
std::string csp_hash(const std::string& text) {
    std::string normal = normalise_line_ends(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(normal.data(), normal.size(), digest, &len, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    std::string b64(4 * ((len + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
    b64.resize(static_cast<std::size_t>(n));
    return "'sha256-" + b64 + "'";
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The bodies of the <script> elements without a src attribute. A small scanner, enough for the
// documents our own build writes; it never needs to be a full HTML parser.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    std::string low = lower(html);
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        std::size_t after = pos + 7;
        if (after < low.size() && !std::isspace(static_cast<unsigned char>(low[after])) && low[after] != '>') {
            pos = after;
            continue;
        }
        std::size_t tag_end = low.find('>', after);
        if (tag_end == std::string::npos) break;
        std::string attrs = low.substr(after, tag_end - after);
        bool has_src = false;
        for (std::size_t a = attrs.find("src"); a != std::string::npos; a = attrs.find("src", a + 3)) {
            bool starts = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
            std::size_t e = a + 3;
            while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
            if (starts && (e >= attrs.size() || attrs[e] == '=' || attrs[e] == '/' ||
                           std::isspace(static_cast<unsigned char>(attrs[a + 3])))) {
                has_src = true;
                break;
            }
        }
        std::size_t close = low.find("</script", tag_end + 1);
        if (close == std::string::npos) close = low.size();
        if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close;
    }
    return out;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Hash and displace: every bucket of keys gets the first seed that puts all its keys into free
// slots. With as many buckets as keys this settles in a few tries per bucket.
std::vector<uint32_t> build_perfect_hash(const std::vector<Entry>& entries, std::vector<int>& slot_of) {
    const std::size_t n = entries.size();
    std::vector<uint32_t> displacement(std::max<std::size_t>(n, 1), 0);
    if (n == 0) return displacement;
    std::vector<std::vector<int>> buckets(n);
    for (std::size_t i = 0; i < n; ++i) buckets[asset_key_hash(0, entries[i].key) % n].push_back(static_cast<int>(i));
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });
    std::vector<bool> taken(n, false);
    slot_of.assign(n, -1);
    for (std::size_t b : order) {
        if (buckets[b].empty()) break;
        for (uint32_t d = 1;; ++d) {
            if (d == 0) throw std::runtime_error("no perfect hash found");
            std::vector<std::size_t> slots;
            bool fits = true;
            for (int i : buckets[b]) {
                std::size_t s = asset_key_hash(d, entries[static_cast<std::size_t>(i)].key) % n;
                if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                    fits = false;
                    break;
                }
                slots.push_back(s);
            }
            if (!fits) continue;
            displacement[b] = d;
            for (std::size_t k = 0; k < slots.size(); ++k) {
                taken[slots[k]] = true;
                slot_of[static_cast<std::size_t>(buckets[b][k])] = static_cast<int>(slots[k]);
            }
            break;
        }
    }
    return displacement;
}

int run(const fs::path& dist, const fs::path& out_cpp) {
    std::vector<fs::path> files;
    if (fs::is_directory(dist)) {
        for (const auto& e : fs::recursive_directory_iterator(dist))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
    } else {
        std::cerr << "qv_embed: warning: " << dist.string()
                  << " does not exist; the program is built without its interface (build ui/ first)\n";
    }

    std::vector<Entry> entries;
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> documents;
    for (const auto& p : files) {
        std::string key = "/" + fs::relative(p, dist).generic_string();
        std::string bytes = read_file(p);
        std::string ext = lower(p.extension().string());
        if (ext == ".js" || ext == ".mjs") script_hashes.push_back(csp_hash(bytes));
        if (ext == ".html" || ext == ".htm") {
            std::vector<std::string> hashes;
            for (const auto& s : inline_scripts(bytes)) hashes.push_back(csp_hash(s));
            documents.emplace_back(key, std::move(hashes));
        }
        entries.push_back({key, compress(bytes), bytes.size()});
    }

    std::vector<int> slot_of;
    std::vector<uint32_t> displacement = build_perfect_hash(entries, slot_of);

    if (out_cpp.has_parent_path()) fs::create_directories(out_cpp.parent_path());
    fs::path out_bin = out_cpp;
    out_bin += ".bin";
    std::vector<const Entry*> by_slot(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) by_slot[static_cast<std::size_t>(slot_of[i])] = &entries[i];
    std::string blob;
    std::vector<uint32_t> offsets(entries.size());
    for (std::size_t s = 0; s < by_slot.size(); ++s) {
        offsets[s] = static_cast<uint32_t>(blob.size());
        blob += by_slot[s]->compressed;
    }
    {
        std::ofstream bin(out_bin, std::ios::binary | std::ios::trunc);
        bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));
        if (!bin) throw std::runtime_error("cannot write " + out_bin.string());
    }

    std::string bin_path = fs::absolute(out_bin).string();
    if (bin_path.find_first_of("\"\\\n") != std::string::npos)
        throw std::runtime_error("the build folder's path must not hold quotes or backslashes: " + bin_path);
    std::ostringstream o;
    o << "// Generated by scripts/embed_assets.cpp from " << dist.generic_string() << ". Do not edit.\n"
      << "#include \"platform/embedded_assets.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.globl qv_embedded_blob\\n"
      << ".type qv_embedded_blob, @object\\nqv_embedded_blob:\\n.incbin \\\"" << bin_path
      << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char qv_embedded_blob[];\n\n"
      << "namespace tessaloom::platform {\nnamespace {\n\n"
      << "constexpr EmbeddedFile kFiles[] = {\n";
    for (std::size_t s = 0; s < by_slot.size(); ++s)
        o << "    {" << c_string(by_slot[s]->key) << ", " << offsets[s] << "u, " << by_slot[s]->compressed.size()
          << "u, " << by_slot[s]->plain_size << "u},\n";
    if (by_slot.empty()) o << "    {\"\", 0u, 0u, 0u},\n";
    o << "};\n\nconstexpr std::uint32_t kDisplacements[] = {";
    for (auto d : displacement) o << d << "u, ";
    o << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) o << "    " << c_string(h) << ",\n";
    if (script_hashes.empty()) o << "    \"\",\n";
    o << "};\n\n";
    for (std::size_t i = 0; i < documents.size(); ++i) {
        o << "constexpr std::string_view kDocument" << i << "[] = {";
        for (const auto& h : documents[i].second) o << c_string(h) << ", ";
        if (documents[i].second.empty()) o << "\"\"";
        o << "};\n";
    }
    o << "\nconstexpr EmbeddedDocumentHashes kDocuments[] = {\n";
    for (std::size_t i = 0; i < documents.size(); ++i)
        o << "    {" << c_string(documents[i].first) << ", kDocument" << i << ", " << documents[i].second.size()
          << "u},\n";
    if (documents.empty()) o << "    {\"\", nullptr, 0u},\n";
    o << "};\n\n}  // namespace\n\n"
      << "const EmbeddedAssetData& embedded_interface_assets() {\n"
      << "    static constexpr EmbeddedAssetData data{qv_embedded_blob, kFiles, " << entries.size()
      << "u, kDisplacements, " << (entries.empty() ? 0 : displacement.size()) << "u, kScriptHashes, "
      << script_hashes.size() << "u, kDocuments, " << documents.size() << "u};\n"
      << "    return data;\n}\n\n}  // namespace tessaloom::platform\n";

    std::ofstream cpp(out_cpp, std::ios::trunc);
    cpp << o.str();
    if (!cpp) throw std::runtime_error("cannot write " + out_cpp.string());
    std::cout << "qv_embed: " << entries.size() << " files, " << blob.size() << " bytes compressed, "
              << script_hashes.size() << " script hashes\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qv_embed <dist folder> <output.cpp>\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "qv_embed: " << e.what() << "\n";
        return 1;
    }
}
