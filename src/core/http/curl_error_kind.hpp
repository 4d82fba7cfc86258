#pragma once
// How a libcurl result code maps onto the client's error kinds.

#include <curl/curl.h>

#include "core/http/http_client.hpp"

namespace j4::core::http {

// The kind of a failed transfer that none of the client's own checks (size cap,
// body time-out, cancel flag, redirect rules) explains: time-outs give Timeout,
// a malformed or truncated reply Protocol, and everything else that stops a
// request from getting through (resolution, connection, proxy, TLS, a reset or
// an empty reply) Unreachable.
ErrorKind classify_curl_code(CURLcode code);

}  // namespace j4::core::http
