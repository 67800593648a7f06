#include "net/url_rules.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace tessaloom::net {
namespace {

constexpr std::array<std::string_view, 72> kNonPageExtensions = {
    "jpg",  "jpeg", "png",  "gif",   "bmp",  "webp", "avif", "svg",  "ico",  "tif",  "tiff", "jfif",
    "heic", "heif", "mp3",  "mp4",   "m4a",  "m4v",  "wav",  "ogg",  "oga",  "webm", "flac", "aac",
    "avi",  "mov",  "mkv",  "wmv",   "flv",  "zip",  "rar",  "7z",   "tar",  "gz",   "tgz",  "bz2",
    "xz",   "iso",  "dmg",  "pkg",   "exe",  "msi",  "apk",  "deb",  "rpm",  "jar",  "war",  "bin",
    "dat",  "db",   "sqlite", "pdf", "doc",  "docx", "xls",  "xlsx", "ppt",  "pptx", "odt",  "ods",
    "odp",  "rtf",  "css",  "js",    "mjs",  "map",  "json", "woff", "woff2", "ttf", "otf",  "eot",
};

std::string_view before_first(std::string_view s, std::string_view stops) {
    return s.substr(0, std::min(s.find_first_of(stops), s.size()));
}

std::optional<std::string> resolve_candidate(const Url& base, std::string_view href) {
    const std::string_view h = trim_unicode(href);
    if (h.empty() || h.front() == '#') return std::nullopt;
    const auto url = Url::parse(h, &base);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    return std::string(url->href_without_fragment());
}

}  // namespace

std::string_view trim_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

std::optional<std::string> resolve_href(const Url& base, std::string_view href) {
    auto candidate = resolve_candidate(base, href);
    if (!candidate || is_non_page_resource(*candidate)) return std::nullopt;
    return candidate;
}

std::optional<std::string> resolve_resource_href(const Url& base, std::string_view href) {
    return resolve_candidate(base, href);
}

std::string page_key(std::string_view url) {
    url = before_first(url, "#");
    const auto query = std::min(url.find('?'), url.size());
    std::string key(trim_trailing_slashes(url.substr(0, query)));
    key.append(url.substr(query));
    return key;
}

std::string without_userinfo(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t start = scheme_end + 3;
    const std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
    // A serialised address escapes "@" inside the user name and password: the last one ends them.
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, start));
    out.append(url.substr(start + at + 1));
    return out;
}

bool is_non_page_resource(std::string_view url) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return true;
    const std::string_view rest = url.substr(url.find("://") + 3);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view path = rest.substr(slash);
    path = before_first(path, "?");
    path = before_first(path, "#");
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string extension = ascii_lower(segment.substr(dot + 1));
    return std::find(kNonPageExtensions.begin(), kNonPageExtensions.end(), extension) !=
           kNonPageExtensions.end();
}

std::pair<std::string, std::string> site_prefixes(std::string_view url) {
    // The first three pieces of the address split at "/": scheme, "" and authority.
    std::size_t end = 0;
    for (int piece = 0; piece < 3 && end != std::string_view::npos; ++piece)
        end = url.find('/', piece == 0 ? 0 : end + 1);
    std::string root(url.substr(0, end == std::string_view::npos ? url.size() : end));

    std::string twin;
    if (const auto www = root.find("://www."); www != std::string::npos) {
        twin = root.substr(0, www) + "://" + root.substr(www + 7);
    } else if (const auto sep = root.find("://");
               sep != std::string::npos && root.find("://", sep + 3) == std::string::npos) {
        twin = root.substr(0, sep) + "://www." + root.substr(sep + 3);
    } else {
        twin = root;
    }
    return {std::move(root), std::move(twin)};
}

bool is_same_site(std::string_view url, std::string_view site_root, std::string_view site_twin) {
    // "https://HOST2/" and "https://HOST.other.net/" share a text prefix with "https://HOST",
    // but not the site.
    const auto within = [url](std::string_view prefix) {
        if (prefix.empty() || !url.starts_with(prefix)) return false;
        if (url.size() == prefix.size()) return true;
        const char next = url[prefix.size()];
        return next == '/' || next == '?' || next == '#';
    };
    return within(site_root) || within(site_twin);
}

std::string url_origin(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::string(url);
    const auto slash = url.find('/', sep + 3);
    return std::string(url.substr(0, slash == std::string_view::npos ? url.size() : slash));
}

std::string url_path(std::string_view url) {
    const auto sep = url.find("://");
    const auto slash = url.find('/', sep == std::string_view::npos ? 0 : sep + 3);
    return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

bool classify_content_type(std::string_view content_type) {
    const std::string m = ascii_lower(trim_unicode(before_first(content_type, ";")));
    if (m.empty() || m.starts_with("text/") || m.ends_with("+xml")) return true;
    for (std::string_view media : {"image/", "audio/", "video/", "font/"})
        if (m.starts_with(media)) return false;
    for (std::string_view refused :
         {"application/zip", "application/x-zip", "application/gzip", "application/x-rar",
          "application/x-7z", "application/pdf", "application/octet-stream", "application/json",
          "application/msword", "application/vnd.", "application/java-archive",
          "application/x-msdownload"})
        if (m.starts_with(refused)) return false;
    return true;
}

}  // namespace tessaloom::net
