#include "net/http_errors.hpp"

#include <cerrno>
#include <string_view>

#include "base/text.hpp"

namespace tessaloom::net {

std::string describe_transfer_error(const ErrorContext& c) {
    const std::string_view detail = c.detail ? std::string_view(c.detail) : std::string_view();
    // curl refuses an over-long header line (100 KB) as if memory had run out, while the head
    // is being read; later versions say so in their message.
    if ((c.code == CURLE_OUT_OF_MEMORY && c.in_head) || detail.starts_with("Too large response headers"))
        return "response header too large";
    switch (c.code) {
    case CURLE_COULDNT_CONNECT:
        switch (c.os_errno) {
        case ECONNREFUSED: return "connection refused";
        case ENETUNREACH: return "network unreachable";
        case EHOSTUNREACH: return "host unreachable";
        default: return "could not connect";
        }
    case CURLE_OPERATION_TIMEDOUT: return c.connected ? "operation timed out" : "connection timed out";
    case CURLE_COULDNT_RESOLVE_HOST: return "could not resolve host";
    case CURLE_COULDNT_RESOLVE_PROXY: return "could not resolve proxy";
    case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL: return c.redirected ? "redirect to unsupported scheme" : "unsupported scheme";
    case CURLE_URL_MALFORMAT: return c.redirected ? "invalid redirect URL" : "invalid URL";
    case CURLE_FILESIZE_EXCEEDED: return "body exceeds " + std::to_string(c.cap) + " bytes";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificate verification failed";
    case CURLE_SSL_CONNECT_ERROR: return "TLS handshake failed";
    case CURLE_SSL_CACERT_BADFILE: return "cannot read the certificate store";
    case CURLE_GOT_NOTHING: return "empty reply from server";
    case CURLE_PARTIAL_FILE: return "connection closed before the body was complete";
    case CURLE_RECV_ERROR: return "connection reset while receiving";
    case CURLE_SEND_ERROR: return "connection reset while sending";
    case CURLE_BAD_CONTENT_ENCODING: return "bad content encoding";
    case CURLE_WEIRD_SERVER_REPLY: return "invalid reply from server";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "HTTP/2 protocol error";
    case CURLE_PROXY: return "proxy refused the connection";
    case CURLE_ABORTED_BY_CALLBACK: return "cancelled";
    case CURLE_OUT_OF_MEMORY: return "out of memory";
    default: break;
    }
    return ascii_lower(detail.empty() ? std::string_view(curl_easy_strerror(c.code)) : detail);
}

}  // namespace tessaloom::net
