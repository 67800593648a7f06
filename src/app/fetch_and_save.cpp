/*
 * Fetches a page's text and writes exported content to disk, turning each failure into a message
 * in the caller's language. A fetch runs from fetch_text through one shared client to
 * fetch_text_with, which reports transport, status and decoding failures separately. A save runs
 * from save_file, which supplies the permission test, to save_file_where_allowed, which asks that
 * test first, then decodes, then writes, so a refused path or bad Base64 never reaches the disk.
 */
#include "app/fetch_and_save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/base64.hpp"
#include "base/file_write.hpp"
#include "base/localized.hpp"
#include "base/text.hpp"
#include "platform/services.hpp"

namespace tessaloom::app {
namespace {

/// Built at most once; when the build fails the slot stays empty for the rest of the process.
const std::optional<net::Client>& page_fetch_client() {
    // A static local is initialised under the language's own lock, so threads arriving together
    // wait for a single build.
    static const std::optional<net::Client> client = []() -> std::optional<net::Client> {
        auto built = net::Client::build({
            .user_agent = std::string(kPageFetchUserAgent),
            .timeout = std::chrono::seconds(60),
            .max_idle_connections = 8,
        });
        if (!built) return std::nullopt;
        return *built;
    }();
    return client;
}

}  // namespace

Result<std::string> fetch_text_with(const net::Client& client, const std::string& url, std::string_view locale) {
    // Error bodies are not wanted: a long one is skipped rather than downloaded.
    auto response = client.send({.url = url, .read_body = net::BodyRead::on_success});
    if (!response) return fail(pick_localized(locale, "请求失败: ", "Request failed: ") + response.error().text);
    // Tested before the text is read, because on_success may leave the body of an error reply
    // unread.
    if (!response->success()) return fail(fmt::format("HTTP {}", response->status));
    auto text = response->text();
    if (!text) return fail(pick_localized(locale, "读取响应失败: ", "Failed to read the response: ") + text.error());
    return std::move(*text);
}

Result<std::string> fetch_text(std::string url, std::optional<std::string> locale) {
    const std::string lang = locale.value_or(std::string(kDefaultLocale));
    const auto& client = page_fetch_client();
    if (!client) return fail(pick_localized(lang, "创建 HTTP 客户端失败", "Failed to create HTTP client"));
    return fetch_text_with(*client, url, lang);
}

Result<std::string> save_file_bytes(const std::string& content, const std::optional<std::string>& encoding,
                                    std::string_view locale) {
    if (encoding && *encoding == "base64") {
        auto bytes = base64_decode_strict(content);
        if (!bytes) return fail(pick_localized(locale, "base64 解码失败: ", "Base64 decoding failed: ") + bytes.error());
        return std::move(*bytes);
    }
    return content;
}

Result<void> save_file_where_allowed(const std::string& path, const std::string& content,
                                     const std::optional<std::string>& encoding,
                                     const std::function<bool(std::string_view)>& may_write, std::string_view locale) {
    // Outside text must not pick which file is overwritten: only the user's own choice counts.
    if (!may_write(path))
        return fail(pick_localized(locale, "写入文件失败: 只能保存到本次运行中在保存对话框里选择的路径",
                                   "Write failed: files are saved only to a path chosen in the save dialog"));
    // Decoding finishes before the file is touched, so malformed Base64 cannot replace an existing
    // file.
    auto bytes = save_file_bytes(content, encoding, locale);
    if (!bytes) return fail(bytes.error());
    if (auto written = write_file_atomically(path, *bytes); !written)
        return fail(pick_localized(locale, "写入文件失败: ", "Write failed: ") + written.error());
    return ok();
}

bool is_numbered_part_of(std::string_view chosen, std::string_view path) {
    const std::filesystem::path chosen_path(chosen);
    const std::filesystem::path part_path(path);
    // The folders are compared as written, without asking the file system: a relative and an
    // absolute spelling of the same folder do not match.
    if (chosen_path.parent_path() != part_path.parent_path()) return false;
    std::string stem = chosen_path.filename().string();
    const auto has_xml_end = [](std::string_view name) {
        return name.size() >= 4 && iequals_ascii(name.substr(name.size() - 4), ".xml");
    };
    // The ending is dropped in any letter case, so "map.XML" gives the stem "map"; the part's own
    // ending below must be lower-case ".xml".
    if (has_xml_end(stem)) stem.resize(stem.size() - 4);
    const std::string name = part_path.filename().string();
    if (stem.empty() || !name.starts_with(stem + "-") || !name.ends_with(".xml")) return false;
    // The 5 counts "-" and ".xml". The two tests above cannot overlap, so the subtraction does not
    // go below zero. For "map.xml" and "map-12.xml" it is 10 - 3 - 5 = 2 characters from position
    // 4, "12".
    const std::string_view number = std::string_view(name).substr(stem.size() + 1, name.size() - stem.size() - 5);
    // Accepts 1 to 999999; "map-0.xml", "map-01.xml" and "map-.xml" are refused.
    return !number.empty() && number.size() <= 6 && number.front() != '0' &&
           std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

Result<void> save_file(std::string path, std::string content, std::optional<std::string> encoding,
                       std::optional<std::string> locale) {
    const auto may_write = [](std::string_view p) {
        return platform::was_chosen_by_save_dialog(p) || platform::relates_to_save_dialog_choice(p, is_numbered_part_of);
    };
    return save_file_where_allowed(path, content, encoding, may_write, locale.value_or(std::string(kDefaultLocale)));
}

}  // namespace tessaloom::app
