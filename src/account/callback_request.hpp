#pragma once
// The browser's request to the sign-in's loopback listener, and the reply.
//
// A good callback, as the identity provider redirects the browser to it:
//
//   GET /oidc/callback?code=<code>&state=<state> HTTP/1.1\r\n
//   Host: 127.0.0.1:<port>\r\n
//   ...
//
// The judge reads only the bytes received (at most kCallbackBufferBytes); it
// never fails otherwise and never touches the network.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace j4::account {

// The listener reads at most this much of a request.
inline constexpr std::size_t kCallbackBufferBytes = 8192;

// The check that refused a request, in the order they run.
enum class CallbackCheck {
  Utf8,         // the bytes are not UTF-8
  RequestLine,  // not "GET <target> HTTP/1.1"
  Target,       // the target is not "/oidc/callback?" followed by a query
  Host,         // not exactly one Host line, or its value not "127.0.0.1:<port>"
  Url,          // "http://127.0.0.1:<port>" + target does not parse as a URL
  State,        // not exactly one "state", or not the attempt's
  Code,         // not exactly one "code", or an empty one
  Error,        // an "error" pair, whatever its value
};

// The code of an accepted callback, or the first check that refused it.
// `state` is the attempt's, `port` the one the listener is bound to.
std::expected<std::string, CallbackCheck> judge_callback(std::string_view request,
                                                         std::string_view state,
                                                         std::uint16_t port);

// The texts of the two pages the browser gets, in the process language.
struct CallbackPages {
  std::string accepted{};  // "Sign-in received. ..."
  std::string rejected{};  // "Invalid sign-in callback. ..."
};

// The whole HTTP reply: "200 OK" with the accepted page or "400 Bad Request"
// with the rejected one, as plain UTF-8 text that no cache keeps, that sends no
// referrer and that may load nothing, on a connection that closes.
std::string callback_reply(bool accepted, const CallbackPages& pages);

}  // namespace j4::account
