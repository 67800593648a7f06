#pragma once
// The kind and the short English description of a failed transfer, from what curl reported.
#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "net/http.hpp"

namespace tessaloom::net {

struct ErrorContext {
    CURLcode code = CURLE_OK;
    long os_errno = 0;        // the socket error behind a failed connect
    bool connected = false;   // a connection had been made when it failed
    bool redirected = false;  // a redirect was being followed
    bool in_head = false;     // the reply's head had begun and not ended
    std::size_t cap = 0;      // the body cap, for "body exceeds N bytes"
    const char* detail = "";  // curl's own message, used where we have no better words
};

Failure describe_transfer_error(const ErrorContext& context);

}  // namespace tessaloom::net
