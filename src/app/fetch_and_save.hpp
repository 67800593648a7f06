#pragma once
// Two utilities the interface cannot do inside the web view: fetch a page's text from the native
// side (no cross-origin limits there) and write an export to the file the user chose.
//
// Both answer error texts in the caller's language, a fixed prefix and the underlying description.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http.hpp"

namespace tessaloom::app {

/// The user agent of the page fetch: an everyday desktop browser, so sites answer as they would
/// answer a visitor.
inline constexpr std::string_view kPageFetchUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 "
    "Safari/537.36";

/// The body of the page at `url` as UTF-8 text, with the given client. http and https only; the
/// client's body cap holds.
Result<std::string> fetch_text_with(const net::Client& client, const std::string& url, std::string_view locale);

/// `fetch_text`: the same with the process-wide page client, built on the first call.
Result<std::string> fetch_text(std::string url, std::optional<std::string> locale);

/// The bytes a save writes: `content` decoded as strict Base64 when `encoding` is exactly
/// "base64", else its UTF-8 bytes.
Result<std::string> save_file_bytes(const std::string& content, const std::optional<std::string>& encoding,
                                    std::string_view locale);

/// Writes an export to `path` if `may_write(path)` allows it, replacing the file in one step.
/// Nothing is written on any failure.
Result<void> save_file_where_allowed(const std::string& path, const std::string& content,
                                     const std::optional<std::string>& encoding,
                                     const std::function<bool(std::string_view)>& may_write, std::string_view locale);

/// Whether `path` is a numbered part of an export saved as `chosen`: the same folder, and the name
/// of `chosen` without a final ".xml" followed by "-", a number from 1 (no leading zero) and
/// ".xml". A sitemap too large for one file is saved as the chosen file and such parts beside it.
bool is_numbered_part_of(std::string_view chosen, std::string_view path);

/// `save_file`: only to a path the native save dialog returned in this run of the program, or to
/// a numbered part of one (see `is_numbered_part_of`).
Result<void> save_file(std::string path, std::string content, std::optional<std::string> encoding,
                       std::optional<std::string> locale);

}  // namespace tessaloom::app
