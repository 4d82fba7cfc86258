#pragma once
// When libcurl may send a request again. libcurl resends a request by itself
// when a kept-alive connection it reused closes before any byte of the reply
// (it takes that for the server's idle close racing the request). The server
// may as well have read the request and failed while working on it, so only a
// method whose repetition does no harm may be sent twice; any other request is
// sent at most once and fails with the transport error instead. Such a request
// still reuses a kept connection, but only one that was busy a moment ago, so
// that the server's idle close cannot plausibly race it.

#include <string>
#include <string_view>

namespace j4::core::http {

// The longest idle time, in whole seconds as libcurl counts it (so anything
// under two seconds), of a kept connection that a request sent at most once
// may reuse; an older one is closed and a new connection opened.
inline constexpr long kFreshConnectionIdleSeconds = 1;

// True for the methods that HTTP calls idempotent (GET, HEAD, OPTIONS, TRACE,
// PUT, DELETE; exact, case-sensitive names): libcurl may resend them. False
// for POST, PATCH and any other method.
bool may_resend(std::string_view method);

// The failure detail of a request whose resend was refused: what libcurl
// recorded of the exchange that died (a receive or send failure), or, when it
// recorded nothing, "Empty reply from server" (the connection closed before
// any byte of the reply, libcurl's own words for it).
std::string refused_resend_detail(std::string_view recorded);

}  // namespace j4::core::http
