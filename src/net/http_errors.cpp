#include "net/http_errors.hpp"

#include <cerrno>
#include <string_view>

#include "base/text.hpp"

namespace tessaloom::net {

Failure describe_transfer_error(const ErrorContext& c) {
    using enum FailureKind;
    const std::string_view detail = c.detail ? std::string_view(c.detail) : std::string_view();
    // curl refuses an over-long header line (100 KB) as if memory had run out, while the head
    // is being read; later versions say so in their message.
    if ((c.code == CURLE_OUT_OF_MEMORY && c.in_head) || detail.starts_with("Too large response headers"))
        return {over_cap, "response header too large"};
    switch (c.code) {
    case CURLE_COULDNT_CONNECT:
        switch (c.os_errno) {
        case ECONNREFUSED: return {no_connection, "connection refused"};
        case ENETUNREACH: return {no_connection, "network unreachable"};
        case EHOSTUNREACH: return {no_connection, "host unreachable"};
        default: return {no_connection, "could not connect"};
        }
    case CURLE_OPERATION_TIMEDOUT:
        return c.connected ? Failure{timed_out, "operation timed out"} : Failure{connect_timeout, "connection timed out"};
    case CURLE_COULDNT_RESOLVE_HOST: return {no_connection, "could not resolve host"};
    case CURLE_COULDNT_RESOLVE_PROXY: return {other, "could not resolve proxy"};
    case CURLE_TOO_MANY_REDIRECTS: return {bad_redirect, "too many redirects"};
    case CURLE_UNSUPPORTED_PROTOCOL:
        return c.redirected ? Failure{bad_redirect, "redirect to unsupported scheme"} : Failure{refused, "unsupported scheme"};
    case CURLE_URL_MALFORMAT:
        return c.redirected ? Failure{bad_redirect, "invalid redirect URL"} : Failure{refused, "invalid URL"};
    case CURLE_FILESIZE_EXCEEDED: return {over_cap, "body exceeds " + std::to_string(c.cap) + " bytes"};
    case CURLE_PEER_FAILED_VERIFICATION: return {other, "certificate verification failed"};
    case CURLE_SSL_CONNECT_ERROR: return {no_answer, "TLS handshake failed"};
    case CURLE_SSL_CACERT_BADFILE: return {other, "cannot read the certificate store"};
    case CURLE_GOT_NOTHING: return {no_answer, "empty reply from server"};
    case CURLE_PARTIAL_FILE: return {bad_body, "connection closed before the body was complete"};
    case CURLE_RECV_ERROR: return {no_answer, "connection reset while receiving"};
    case CURLE_SEND_ERROR: return {no_answer, "connection reset while sending"};
    case CURLE_BAD_CONTENT_ENCODING: return {bad_body, "bad content encoding"};
    case CURLE_WEIRD_SERVER_REPLY: return {no_answer, "invalid reply from server"};
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return {no_answer, "HTTP/2 protocol error"};
    case CURLE_PROXY: return {other, "proxy refused the connection"};
    case CURLE_ABORTED_BY_CALLBACK: return {cancelled, "cancelled"};
    case CURLE_OUT_OF_MEMORY: return {other, "out of memory"};
    default: break;
    }
    return {other, ascii_lower(detail.empty() ? std::string_view(curl_easy_strerror(c.code)) : detail)};
}

}  // namespace tessaloom::net
