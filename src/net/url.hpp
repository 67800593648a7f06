#pragma once
// URLs read the way a browser reads them (the WHATWG URL reading): links as written on pages,
// with backslashes, blanks, tabs, international names, numeric hosts and default ports.
//
// A parsed URL is its serialisation (href) plus offsets of its parts, so holding one costs a
// single string: a crawl keeps millions of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::net {

class Url {
public:
    /// What kind of host a URL has. `none` is a URL without an authority ("mailto:x",
    /// "sc:/p"); `empty` is an authority with an empty host ("file:///p", "sc:///p").
    enum class HostKind : std::uint8_t { none, empty, domain, ipv4, ipv6, opaque };

    /// Parses `input`, resolving it against `base` when it is relative. nullopt when the text
    /// is not a URL (or is relative and no usable base was given).
    static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
    /// The same, with the reason of a failure as an English text such as
    /// "relative URL without a base" or "invalid port number".
    static Result<Url> parse_or_error(std::string_view input, const Url* base = nullptr);

    /// The serialisation.
    const std::string& href() const { return href_; }
    /// The scheme in lower case, without ':'.
    std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
    std::string_view username() const;
    std::string_view password() const;
    /// The serialised host: lower-case ASCII domain (international names in their xn-- form),
    /// dotted IPv4, bracketed IPv6, or an opaque host; "" when there is none.
    std::string_view host() const;
    /// The port; nullopt when absent or equal to the scheme's default port.
    std::optional<std::uint16_t> port() const;
    /// The path as serialised ("/" for "http://a"), percent-encoded where the reading encodes.
    std::string_view pathname() const;
    /// "" when there is no query or it is empty, else "?" and the query.
    std::string_view search() const;
    /// "" when there is no fragment or it is empty, else "#" and the fragment.
    std::string_view hash() const;
    /// "scheme://host[:port]" for http, https, ws, wss and ftp; the blob: URL of such a URL
    /// has that URL's origin; every other URL has an opaque origin, written "null".
    std::string origin() const;
    /// http, https, ws, wss, ftp and file.
    bool is_special() const { return scheme_kind_ != 0; }

    HostKind host_kind() const { return host_kind_; }
    /// Whether the URL has an authority ("//…"), even an empty one.
    bool has_host() const { return host_kind_ != HostKind::none; }
    /// A path that is not a list of segments ("mailto:a@b", "javascript:void(0)").
    bool has_opaque_path() const { return opaque_path_; }
    /// The serialisation without the fragment: the href cut before its "#", if any.
    std::string_view href_without_fragment() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend class UrlParser;
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    std::uint32_t authority_end() const;
    std::uint32_t path_end() const;
    std::uint32_t query_end() const;

    std::string href_;
    std::uint32_t scheme_end_ = 0;      // offset of the ':' after the scheme
    std::uint32_t username_end_ = 0;    // end of the user name (== host_start_ without one)
    std::uint32_t host_start_ = 0;      // after "//" and any "user:pass@"
    std::uint32_t host_end_ = 0;
    std::uint32_t path_start_ = 0;      // after the authority (and after a "/." guard)
    std::uint32_t query_start_ = npos;  // offset of '?'
    std::uint32_t fragment_start_ = npos;  // offset of '#'
    std::uint16_t port_ = 0;
    bool has_port_ = false;
    std::uint8_t scheme_kind_ = 0;  // 0 for a non-special scheme; see url.cpp
    HostKind host_kind_ = HostKind::none;
    bool opaque_path_ = false;
};

}  // namespace tessaloom::net
