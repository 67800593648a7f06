#include "net/url.hpp"

#include <algorithm>

#include "net/url_encode.hpp"
#include "net/url_host.hpp"

namespace tessaloom::net {

using namespace url_detail;

namespace {

// Scheme kinds; every non-zero kind is special.
enum SchemeKind : std::uint8_t { kOther = 0, kHttp, kHttps, kWs, kWss, kFtp, kFile };

SchemeKind classify_scheme(std::string_view s) {
    switch (s.size()) {
        case 2:
            if (s == "ws") return kWs;
            break;
        case 3:
            if (s == "wss") return kWss;
            if (s == "ftp") return kFtp;
            break;
        case 4:
            if (s == "http") return kHttp;
            if (s == "file") return kFile;
            break;
        case 5:
            if (s == "https") return kHttps;
            break;
        default:
            break;
    }
    return kOther;
}

int default_port(std::uint8_t kind) {
    switch (kind) {
        case kHttp: case kWs: return 80;
        case kHttps: case kWss: return 443;
        case kFtp: return 21;
        default: return -1;
    }
}

constexpr bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_scheme_byte(char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// "C:" or "c|".
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
bool is_double_dot(std::string_view s) {
    switch (s.size()) {
        case 2: return s == "..";
        case 4: return (s[0] == '.' && is_single_dot(s.substr(1))) ||
                       (s[3] == '.' && is_single_dot(s.substr(0, 3)));
        case 6: return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
        default: return false;
    }
}

enum class UrlError : std::uint8_t {
    none,
    missing_scheme,
    opaque_base,
    empty_host,
    invalid_port,
    invalid_ipv4,
    invalid_ipv6,
    invalid_domain_character,
    invalid_idna,
    too_long,
};

const char* error_text(UrlError e) {
    switch (e) {
        case UrlError::none: return "";
        case UrlError::missing_scheme: return "relative URL without a base";
        case UrlError::opaque_base: return "relative URL with a cannot-be-a-base base";
        case UrlError::empty_host: return "empty host";
        case UrlError::invalid_port: return "invalid port number";
        case UrlError::invalid_ipv4: return "invalid IPv4 address";
        case UrlError::invalid_ipv6: return "invalid IPv6 address";
        case UrlError::invalid_domain_character: return "invalid domain character";
        case UrlError::invalid_idna: return "invalid international domain name";
        case UrlError::too_long: return "URL too long";
    }
    return "invalid URL";
}

UrlError from_host_error(HostError e) {
    switch (e) {
        case HostError::none: return UrlError::none;
        case HostError::empty_host: return UrlError::empty_host;
        case HostError::invalid_domain_character: return UrlError::invalid_domain_character;
        case HostError::invalid_ipv4: return UrlError::invalid_ipv4;
        case HostError::invalid_ipv6: return UrlError::invalid_ipv6;
        case HostError::invalid_idna: return UrlError::invalid_idna;
    }
    return UrlError::invalid_domain_character;
}

// Bytes that end a run of plain path bytes: separators and bytes to encode.
constexpr EncodeSet path_stop(bool special) {
    EncodeSet t = url_detail::path;
    t['/'] = t['?'] = t['#'] = true;
    if (special) t['\\'] = true;
    return t;
}
constexpr EncodeSet kPathStop = path_stop(false);
constexpr EncodeSet kSpecialPathStop = path_stop(true);

// Offsets are 32-bit and encoding can triple the length.
constexpr std::size_t kMaxInput = std::size_t{1} << 30;

}  // namespace

// The reading as a state machine over the input, writing the serialisation as it goes: every
// part is written in the order it appears in the href, so no part is built separately. Path
// segments are appended as "/segment" and ".." simply cuts the href back.
class UrlParser {
public:
    UrlParser(std::string_view input, const Url* base) : base_(base) {
        // Leading and trailing C0 controls and blanks go; tabs and newlines go everywhere.
        std::size_t b = 0, e = input.size();
        while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
        while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
        in_ = input.substr(b, e - b);
        bool has_tab_or_newline = false;
        for (char c : in_) {
            has_tab_or_newline |= static_cast<unsigned char>(c) <= '\r' &&
                                  (c == '\t' || c == '\n' || c == '\r');
        }
        if (has_tab_or_newline) {
            scratch_.reserve(in_.size());
            for (char c : in_) {
                if (c != '\t' && c != '\n' && c != '\r') scratch_ += c;
            }
            in_ = scratch_;
        }
    }

    UrlError run(Url& url);

private:
    enum class State {
        scheme_start,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
        done,
    };

    int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }
    bool special() const { return u_->scheme_kind_ != kOther; }
    bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(out_.size()); }

    void set_scheme(std::string_view lower_scheme);
    void no_authority();
    void write_empty_authority();
    void copy_base_through_authority();
    void copy_base_path();
    void copy_base_query();
    void begin_path() {
        if (!path_started_) {
            u_->path_start_ = size();
            path_started_ = true;
        }
    }
    void shorten_path();
    void start_query() {
        begin_path();
        u_->query_start_ = size();
        out_ += '?';
    }
    void start_fragment() {
        begin_path();
        u_->fragment_start_ = size();
        out_ += '#';
    }

    UrlError authority(std::size_t& p);
    UrlError file_host(std::size_t& p, State& next, std::string_view& pending);
    State path(std::size_t& p, std::string_view pending);
    State opaque_path(std::size_t& p);
    State query(std::size_t& p);
    void fragment(std::size_t p);
    void finish();

    std::string_view in_;
    std::string scratch_;
    const Url* base_;
    Url* u_ = nullptr;
    std::string out_;
    bool path_started_ = false;
};

void UrlParser::set_scheme(std::string_view lower_scheme) {
    out_.assign(lower_scheme);
    out_ += ':';
    u_->scheme_end_ = static_cast<std::uint32_t>(lower_scheme.size());
    u_->scheme_kind_ = classify_scheme(lower_scheme);
}

void UrlParser::no_authority() {
    u_->username_end_ = u_->host_start_ = u_->host_end_ = size();
    u_->host_kind_ = Url::HostKind::none;
}

// "//" with an empty host: file URLs without a host name.
void UrlParser::write_empty_authority() {
    out_ += "//";
    u_->username_end_ = u_->host_start_ = u_->host_end_ = size();
    u_->host_kind_ = Url::HostKind::empty;
}

// The base's scheme, credentials, host and port (the caller's scheme equals the base's).
void UrlParser::copy_base_through_authority() {
    const Url& b = *base_;
    const std::uint32_t auth_end = b.authority_end();
    out_.assign(b.href_, 0, auth_end);
    u_->scheme_end_ = b.scheme_end_;
    u_->scheme_kind_ = b.scheme_kind_;
    u_->username_end_ = b.username_end_;
    u_->host_start_ = b.host_start_;
    u_->host_end_ = b.host_end_;
    u_->host_kind_ = b.host_kind_;
    u_->port_ = b.port_;
    u_->has_port_ = b.has_port_;
}

void UrlParser::copy_base_path() {
    begin_path();
    const Url& b = *base_;
    out_.append(b.href_, b.path_start_, b.path_end() - b.path_start_);
}

void UrlParser::copy_base_query() {
    const Url& b = *base_;
    if (b.query_start_ == Url::npos) return;
    u_->query_start_ = size();
    out_.append(b.href_, b.query_start_, b.query_end() - b.query_start_);
}

void UrlParser::shorten_path() {
    const std::string_view path = std::string_view(out_).substr(u_->path_start_);
    if (u_->scheme_kind_ == kFile && path.size() == 3 && path[0] == '/' &&
        is_normalized_windows_drive_letter(path.substr(1))) {
        return;
    }
    if (path.empty()) return;
    out_.resize(out_.rfind('/'));
}

UrlError UrlParser::run(Url& url) {
    u_ = &url;
    if (in_.size() > kMaxInput) return UrlError::too_long;
    out_.reserve(in_.size() + 16);

    State st = State::scheme_start;
    std::size_t p = 0;
    std::string_view pending;  // a drive letter carried from the file host into the path

    while (st != State::done) {
        const int c = at(p);
        switch (st) {
            case State::scheme_start: {
                std::size_t i = 0;
                if (is_alpha(in_.empty() ? '\0' : in_[0])) {
                    i = 1;
                    while (i < in_.size() && is_scheme_byte(in_[i])) ++i;
                }
                if (i == 0 || i >= in_.size() || in_[i] != ':') {
                    st = State::no_scheme;
                    break;
                }
                std::string scheme(in_.substr(0, i));
                for (char& ch : scheme) ch = lower(ch);
                set_scheme(scheme);
                p = i + 1;
                if (u_->scheme_kind_ == kFile) {
                    st = State::file;
                } else if (special() && base_ != nullptr && base_->scheme() == scheme) {
                    st = State::special_relative_or_authority;
                } else if (special()) {
                    st = State::special_authority_slashes;
                } else if (at(p) == '/') {
                    st = State::path_or_authority;
                    ++p;
                } else {
                    no_authority();
                    st = State::opaque_path;
                }
                break;
            }
            case State::no_scheme:
                if (base_ == nullptr) return UrlError::missing_scheme;
                if (base_->opaque_path_ && c != '#') return UrlError::opaque_base;
                if (base_->opaque_path_) {
                    // A fragment-only link on a page with an opaque path.
                    out_.assign(base_->href_, 0, base_->query_end());
                    u_->scheme_end_ = base_->scheme_end_;
                    u_->scheme_kind_ = base_->scheme_kind_;
                    u_->username_end_ = base_->username_end_;
                    u_->host_start_ = base_->host_start_;
                    u_->host_end_ = base_->host_end_;
                    u_->host_kind_ = base_->host_kind_;
                    u_->path_start_ = base_->path_start_;
                    u_->query_start_ = base_->query_start_;
                    u_->opaque_path_ = true;
                    path_started_ = true;
                    start_fragment();
                    st = State::fragment;
                    ++p;
                } else if (base_->scheme_kind_ != kFile) {
                    st = State::relative;
                } else {
                    st = State::file;
                }
                break;
            case State::special_relative_or_authority:
                if (c == '/' && at(p + 1) == '/') {
                    st = State::special_authority_ignore_slashes;
                    p += 2;
                } else {
                    st = State::relative;
                }
                break;
            case State::path_or_authority:
                if (c == '/') {
                    st = State::authority;
                    ++p;
                } else {
                    no_authority();
                    st = State::path;
                }
                break;
            case State::relative:
                out_.assign(base_->href_, 0, base_->scheme_end_ + 1);
                u_->scheme_end_ = base_->scheme_end_;
                u_->scheme_kind_ = base_->scheme_kind_;
                if (is_slash(c)) {
                    st = State::relative_slash;
                    ++p;
                    break;
                }
                copy_base_through_authority();
                copy_base_path();
                if (c == '?') {
                    start_query();
                    st = State::query;
                    ++p;
                } else if (c == '#') {
                    copy_base_query();
                    start_fragment();
                    st = State::fragment;
                    ++p;
                } else if (c != -1) {
                    shorten_path();
                    st = State::path;
                } else {
                    copy_base_query();
                    st = State::done;
                }
                break;
            case State::relative_slash:
                if (special() && (c == '/' || c == '\\')) {
                    st = State::special_authority_ignore_slashes;
                    ++p;
                } else if (c == '/') {
                    st = State::authority;
                    ++p;
                } else {
                    copy_base_through_authority();
                    st = State::path;
                }
                break;
            case State::special_authority_slashes:
                st = State::special_authority_ignore_slashes;
                if (c == '/' && at(p + 1) == '/') p += 2;
                break;
            case State::special_authority_ignore_slashes:
                while (at(p) == '/' || at(p) == '\\') ++p;
                st = State::authority;
                break;
            case State::authority: {
                const UrlError e = authority(p);
                if (e != UrlError::none) return e;
                st = State::path_start;
                break;
            }
            case State::file:
                set_scheme("file");
                if (c == '/' || c == '\\') {
                    st = State::file_slash;
                    ++p;
                } else if (base_ != nullptr && base_->scheme_kind_ == kFile) {
                    copy_base_through_authority();
                    copy_base_path();
                    if (c == '?') {
                        start_query();
                        st = State::query;
                        ++p;
                    } else if (c == '#') {
                        copy_base_query();
                        start_fragment();
                        st = State::fragment;
                        ++p;
                    } else if (c != -1) {
                        if (!starts_with_windows_drive_letter(in_.substr(p))) {
                            shorten_path();
                        } else {
                            out_.resize(u_->path_start_);
                        }
                        st = State::path;
                    } else {
                        copy_base_query();
                        st = State::done;
                    }
                } else {
                    write_empty_authority();
                    st = State::path;
                }
                break;
            case State::file_slash:
                if (c == '/' || c == '\\') {
                    st = State::file_host;
                    ++p;
                    break;
                }
                if (base_ != nullptr && base_->scheme_kind_ == kFile) {
                    copy_base_through_authority();
                    begin_path();
                    const std::string_view base_path =
                        std::string_view(base_->href_)
                            .substr(base_->path_start_, base_->path_end() - base_->path_start_);
                    if (!starts_with_windows_drive_letter(in_.substr(std::min(p, in_.size()))) &&
                        base_path.size() >= 3 &&
                        is_normalized_windows_drive_letter(base_path.substr(1, 2)) &&
                        (base_path.size() == 3 || base_path[3] == '/')) {
                        out_.append(base_path.substr(0, 3));
                    }
                } else {
                    write_empty_authority();
                }
                st = State::path;
                break;
            case State::file_host: {
                const UrlError e = file_host(p, st, pending);
                if (e != UrlError::none) return e;
                break;
            }
            case State::path_start:
                begin_path();
                if (special()) {
                    if (c == '/' || c == '\\') ++p;
                    st = State::path;
                } else if (c == '?') {
                    start_query();
                    st = State::query;
                    ++p;
                } else if (c == '#') {
                    start_fragment();
                    st = State::fragment;
                    ++p;
                } else if (c != -1) {
                    if (c == '/') ++p;
                    st = State::path;
                } else {
                    st = State::done;
                }
                break;
            case State::path:
                st = path(p, pending);
                pending = {};
                break;
            case State::opaque_path:
                st = opaque_path(p);
                break;
            case State::query:
                st = query(p);
                break;
            case State::fragment:
                fragment(p);
                st = State::done;
                break;
            case State::done:
                break;
        }
    }
    finish();
    return UrlError::none;
}

// Credentials, host and port up to the first '/', '?' or '#' (or '\' in special URLs).
UrlError UrlParser::authority(std::size_t& p) {
    std::size_t end = p;
    while (end < in_.size()) {
        const char c = in_[end];
        if (c == '/' || c == '?' || c == '#' || (c == '\\' && special())) break;
        ++end;
    }
    const std::string_view auth = in_.substr(p, end - p);
    out_ += "//";
    std::string_view hostport = auth;
    const auto at_sign = auth.rfind('@');
    if (at_sign != std::string_view::npos) {
        // Every '@' but the last belongs to the credentials (and is encoded there).
        const std::string_view credentials = auth.substr(0, at_sign);
        hostport = auth.substr(at_sign + 1);
        if (hostport.empty()) return UrlError::empty_host;
        const auto colon = credentials.find(':');
        const std::string_view user = credentials.substr(0, colon);
        const std::string_view pass =
            colon == std::string_view::npos ? std::string_view{} : credentials.substr(colon + 1);
        append_encoded(out_, user, url_detail::userinfo);
        u_->username_end_ = size();
        if (!pass.empty()) {
            out_ += ':';
            append_encoded(out_, pass, url_detail::userinfo);
        }
        if (!user.empty() || !pass.empty()) out_ += '@';
    } else {
        u_->username_end_ = size();
    }
    u_->host_start_ = size();

    // The host ends at the first ':' outside brackets; the rest is the port.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < hostport.size(); ++i) {
        const char c = hostport[i];
        if (c == '[') in_brackets = true;
        else if (c == ']') in_brackets = false;
        else if (c == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const std::string_view host = hostport.substr(0, colon);
    if (host.empty() && (colon != std::string_view::npos || special())) return UrlError::empty_host;
    const HostOutcome h = append_host(out_, host, special());
    if (h.error != HostError::none) return from_host_error(h.error);
    u_->host_kind_ = h.kind;
    u_->host_end_ = size();

    if (colon != std::string_view::npos) {
        const std::string_view digits = hostport.substr(colon + 1);
        std::uint32_t port = 0;
        for (char c : digits) {
            if (!is_digit(c)) return UrlError::invalid_port;
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) return UrlError::invalid_port;
        }
        if (!digits.empty() && static_cast<int>(port) != default_port(u_->scheme_kind_)) {
            out_ += ':';
            out_ += std::to_string(port);
            u_->port_ = static_cast<std::uint16_t>(port);
            u_->has_port_ = true;
        }
    }
    p = end;
    return UrlError::none;
}

UrlError UrlParser::file_host(std::size_t& p, State& next, std::string_view& pending) {
    std::size_t end = p;
    while (end < in_.size()) {
        const char c = in_[end];
        if (c == '/' || c == '\\' || c == '?' || c == '#') break;
        ++end;
    }
    const std::string_view buffer = in_.substr(p, end - p);
    p = end;
    if (is_windows_drive_letter(buffer)) {
        // "file://C:/x" names a drive, not a host.
        write_empty_authority();
        pending = buffer;
        next = State::path;
        return UrlError::none;
    }
    if (buffer.empty()) {
        write_empty_authority();
        next = State::path_start;
        return UrlError::none;
    }
    out_ += "//";
    u_->username_end_ = u_->host_start_ = size();
    const HostOutcome h = append_host(out_, buffer, true);
    if (h.error != HostError::none) return from_host_error(h.error);
    if (std::string_view(out_).substr(u_->host_start_) == "localhost") {
        out_.resize(u_->host_start_);
        u_->host_kind_ = Url::HostKind::empty;
    } else {
        u_->host_kind_ = h.kind;
    }
    u_->host_end_ = size();
    next = State::path_start;
    return UrlError::none;
}

UrlParser::State UrlParser::path(std::size_t& p, std::string_view pending) {
    begin_path();
    const bool special_scheme = special();
    const bool file = u_->scheme_kind_ == kFile;
    const EncodeSet& set = url_detail::path;
    const auto& stop = special_scheme ? kSpecialPathStop : kPathStop;
    out_ += '/';
    std::uint32_t seg = size();
    out_ += pending;
    for (;;) {
        // Copy the run of plain bytes at once, then look at what ended it.
        const char* data = in_.data();
        std::size_t q = p;
        while (q < in_.size() && !stop[static_cast<unsigned char>(data[q])]) ++q;
        out_.append(data + p, q - p);
        p = q;
        const int c = at(p);
        const bool slash = c == '/' || (c == '\\' && special_scheme);
        if (c != -1 && !slash && c != '?' && c != '#') {
            append_encoded(out_, in_.substr(p, 1), set);
            ++p;
            continue;
        }
        const std::string_view segment = std::string_view(out_).substr(seg);
        if (is_double_dot(segment)) {
            out_.resize(seg - 1);
            shorten_path();
            if (!slash) out_ += '/';
        } else if (is_single_dot(segment)) {
            out_.resize(seg - 1);
            if (!slash) out_ += '/';
        } else if (file && seg - 1 == u_->path_start_ && is_windows_drive_letter(segment)) {
            out_[seg + 1] = ':';
        }
        if (c == -1) return State::done;
        ++p;
        if (c == '?') {
            start_query();
            return State::query;
        }
        if (c == '#') {
            start_fragment();
            return State::fragment;
        }
        out_ += '/';
        seg = size();
    }
}

UrlParser::State UrlParser::opaque_path(std::size_t& p) {
    u_->opaque_path_ = true;
    begin_path();
    for (;;) {
        const int c = at(p);
        if (c == -1) return State::done;
        ++p;
        if (c == '?') {
            start_query();
            return State::query;
        }
        if (c == '#') {
            start_fragment();
            return State::fragment;
        }
        if (c == ' ') {
            // A blank right before the query or fragment is kept visible.
            const int next = at(p);
            out_ += (next == '?' || next == '#') ? "%20" : " ";
        } else {
            append_encoded(out_, in_.substr(p - 1, 1), c0_control);
        }
    }
}

UrlParser::State UrlParser::query(std::size_t& p) {
    const auto hash = in_.find('#', p);
    const std::string_view text = in_.substr(p, hash == std::string_view::npos ? in_.npos : hash - p);
    append_encoded(out_, text, special() ? special_query : url_detail::query);
    if (hash == std::string_view::npos) return State::done;
    p = hash + 1;
    start_fragment();
    return State::fragment;
}

void UrlParser::fragment(std::size_t p) {
    if (p < in_.size()) append_encoded(out_, in_.substr(p), url_detail::fragment);
}

void UrlParser::finish() {
    begin_path();
    Url& u = *u_;
    // A host-less URL whose path starts with an empty segment would read back as having a
    // host ("web+demo:/.//not-a-host/"), so the path gets a "/." in front.
    if (u.host_kind_ == Url::HostKind::none && !u.opaque_path_) {
        const std::uint32_t path_end = u.query_start_ != Url::npos      ? u.query_start_
                                       : u.fragment_start_ != Url::npos ? u.fragment_start_
                                                                        : size();
        if (path_end - u.path_start_ >= 2 && out_.compare(u.path_start_, 2, "//") == 0) {
            out_.insert(u.path_start_, "/.");
            u.path_start_ += 2;
            if (u.query_start_ != Url::npos) u.query_start_ += 2;
            if (u.fragment_start_ != Url::npos) u.fragment_start_ += 2;
        }
    }
    u.href_ = std::move(out_);
}

// ---- Url -------------------------------------------------------------------------------------

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
    Url url;
    UrlParser parser(input, base);
    if (parser.run(url) != UrlError::none) return std::nullopt;
    return url;
}

Result<Url> Url::parse_or_error(std::string_view input, const Url* base) {
    Url url;
    UrlParser parser(input, base);
    const UrlError e = parser.run(url);
    if (e != UrlError::none) return fail(error_text(e));
    return url;
}

std::uint32_t Url::query_end() const {
    return fragment_start_ != npos ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
}

std::uint32_t Url::authority_end() const {
    if (!has_port_) return host_end_;
    std::uint32_t digits = 1;
    for (unsigned v = port_; v >= 10; v /= 10) ++digits;
    return host_end_ + 1 + digits;
}

std::uint32_t Url::path_end() const { return query_start_ != npos ? query_start_ : query_end(); }

std::string_view Url::username() const {
    if (host_kind_ == HostKind::none) return {};
    return std::string_view(href_).substr(scheme_end_ + 3, username_end_ - (scheme_end_ + 3));
}

std::string_view Url::password() const {
    // "user:pass@": the password sits between the ':' after the user name and the '@'.
    if (host_kind_ == HostKind::none || username_end_ + 1 >= host_start_ ||
        href_[username_end_] != ':') {
        return {};
    }
    return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::string_view Url::host() const {
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::optional<std::uint16_t> Url::port() const {
    if (!has_port_) return std::nullopt;
    return port_;
}

std::string_view Url::pathname() const {
    return std::string_view(href_).substr(path_start_, path_end() - path_start_);
}

std::string_view Url::search() const {
    if (query_start_ == npos || query_end() - query_start_ <= 1) return {};
    return std::string_view(href_).substr(query_start_, query_end() - query_start_);
}

std::string_view Url::hash() const {
    if (fragment_start_ == npos || href_.size() - fragment_start_ <= 1) return {};
    return std::string_view(href_).substr(fragment_start_);
}

std::string_view Url::href_without_fragment() const {
    return std::string_view(href_).substr(0, query_end());
}

std::string Url::origin() const {
    switch (scheme_kind_) {
        case kHttp: case kHttps: case kWs: case kWss: case kFtp: {
            std::string o(scheme());
            o += "://";
            o += host();
            if (has_port_) {
                o += ':';
                o += std::to_string(port_);
            }
            return o;
        }
        default:
            break;
    }
    if (scheme() == "blob") {
        const auto inner = parse(pathname());
        if (inner && (inner->scheme_kind_ == kHttp || inner->scheme_kind_ == kHttps)) {
            return inner->origin();
        }
    }
    return "null";
}

}  // namespace tessaloom::net
