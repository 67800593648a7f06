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

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// The scheme a link starts with ("JavaScript" in "JavaScript:void(0)"), or empty.
std::string_view leading_scheme(std::string_view h) {
    if (h.empty() || !((h[0] >= 'a' && h[0] <= 'z') || (h[0] >= 'A' && h[0] <= 'Z'))) return {};
    std::size_t i = 1;
    while (i < h.size() && is_scheme_char(h[i])) ++i;
    return (i < h.size() && h[i] == ':') ? h.substr(0, i) : std::string_view{};
}

void pop_last_segment(std::string& out) {
    const auto slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 §5.2.4, so "../" links cannot make addresses grow without end on servers that
// normalise paths themselves.
std::string remove_dot_segments(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            pop_last_segment(out);
        } else if (in == "/..") {
            in = "/";
            pop_last_segment(out);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const auto next = in.find('/', 1);
            const auto n = next == std::string_view::npos ? in.size() : next;
            out.append(in.substr(0, n));
            in.remove_prefix(n);
        }
    }
    return out;
}

bool has_dot_segment(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '.' || (i > 0 && path[i - 1] != '/')) continue;
        std::size_t j = i + 1;
        if (j < path.size() && path[j] == '.') ++j;
        if (j == path.size() || path[j] == '/') return true;
    }
    return false;
}

std::string normalise_path(std::string url) {
    const auto sep = url.find("://");
    if (sep == std::string::npos) return url;
    const auto path_begin = std::min(url.find_first_of("/?", sep + 3), url.size());
    const auto path_end = std::min(url.find('?', path_begin), url.size());
    const std::string_view path = std::string_view(url).substr(path_begin, path_end - path_begin);
    if (!has_dot_segment(path)) return url;
    return url.substr(0, path_begin) + remove_dot_segments(path) + url.substr(path_end);
}

std::optional<std::string> resolve_candidate(const LinkBase& base, std::string_view href) {
    const std::string_view h = trim_unicode(href);
    if (h.empty() || h.front() == '#') return std::nullopt;

    std::string candidate;
    if (const auto scheme = leading_scheme(h); !scheme.empty()) {
        // Other schemes (JavaScript:, data:, sms:) are never pages under the current one.
        const std::string lower = ascii_lower(scheme);
        const std::string_view rest = h.substr(scheme.size() + 1);
        if ((lower != "http" && lower != "https") || !rest.starts_with("//")) return std::nullopt;
        candidate.reserve(h.size());
        candidate.append(lower).append(":").append(rest);
    } else if (h.starts_with("//")) {
        const auto sep = base.site_root.find("://");
        candidate.append(sep == std::string::npos ? std::string_view(base.site_root)
                                                  : std::string_view(base.site_root).substr(0, sep));
        candidate.append(":").append(h);
    } else if (h.front() == '/') {
        candidate.append(trim_trailing_slashes(base.site_root)).append(h);
    } else if (h.front() == '?') {
        candidate.append(before_first(base.page_url, "?#")).append(h);
    } else {
        candidate.append(trim_trailing_slashes(base.base_dir)).append("/").append(h);
    }

    if (const auto hash = candidate.find('#'); hash != std::string::npos) candidate.erase(hash);
    candidate = normalise_path(std::move(candidate));
    // "?x=/" keeps its slash: only the path's trailing slashes are insignificant.
    if (candidate.find('?') == std::string::npos)
        candidate.resize(trim_trailing_slashes(candidate).size());
    return candidate;
}

}  // namespace

std::string_view trim_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

std::optional<std::string> resolve_href(const LinkBase& base, std::string_view href) {
    auto candidate = resolve_candidate(base, href);
    if (!candidate || is_non_page_resource(*candidate)) return std::nullopt;
    return candidate;
}

std::optional<std::string> resolve_resource_href(const LinkBase& base, std::string_view href) {
    return resolve_candidate(base, href);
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

std::string base_directory(std::string_view page_url) {
    const std::string_view address = before_first(page_url, "?#");
    if (address.ends_with('/')) return std::string(address);
    const auto sep = address.find("://");
    const std::string_view rest = sep == std::string_view::npos ? address : address.substr(sep + 3);
    if (rest.find('/') != std::string_view::npos) return std::string(address.substr(0, address.rfind('/') + 1));
    return std::string(address) + "/";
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
