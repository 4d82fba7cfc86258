#pragma once
// How a libcurl result code maps onto the client's error kinds.

#include <curl/curl.h>

#include "core/http/http_client.hpp"

namespace j4::core::http {

// What the transfer had seen when libcurl gave up. libcurl reports a reset
// connection and a reply it refused to parse with the same code, so the kind
// also depends on these.
struct CurlFailureContext {
  // The connection stood and the request was on its way.
  bool connected = false;
  // A socket call failed after that (libcurl saved a new errno): the peer
  // reset the connection, say, rather than libcurl refusing what it received.
  bool socket_failed = false;
};

// The kind of a failed transfer that none of the client's own checks (size cap,
// body time-out, cancel flag, redirect rules) explains: time-outs give Timeout,
// a malformed, oversized or truncated reply Protocol, and everything else that
// stops a request from getting through (resolution, connection, proxy, TLS, a
// reset or an empty reply) Unreachable.
ErrorKind classify_curl_code(CURLcode code, const CurlFailureContext& context);

}  // namespace j4::core::http
