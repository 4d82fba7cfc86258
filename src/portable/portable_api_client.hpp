#pragma once
// The client of the mesh service's portable endpoint, which both programs use
// to coordinate a portable session. Every exchange is one POST of a small JSON
// object naming an operation, answered with the JSON session state:
//
//   POST <base>/public/v1/mesh/portable/<own peer id>
//   x-j4-peer-token: <own peer credential>
//   {"op": "poll"}                       -> {"state": "idle"}
//   {"op": "redeem", "requestId": "r-1", "code": "01234567",
//    "instanceSecret": "<43 characters>"} -> {"state": "active", ...}
//
// Operations: "poll" and "stop" (both programs); "create" and "approve" (the
// desktop); "request", "redeem", "mode" and "heartbeat" (the console, whose
// every body also carries its instance secret). An error reply is an object
// whose "error" holds a snake-case code ("portable_busy").
//
// A client is built once per worker run and used by that worker's thread only,
// one call at a time; a failed call leaves it usable.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"
#include "core/util/error.hpp"
#include "core/util/json.hpp"

namespace j4::portable {

// Every call, connecting, sending and receiving together.
inline constexpr std::chrono::milliseconds kPortableCallTimeout{5000};
// Largest reply body accepted; the session state is a few hundred bytes.
inline constexpr std::size_t kPortableReplyLimitBytes = 64 * 1024;

struct PortableApiClient {
  std::string base_address;  // trailing "/" removed
  std::string peer_id;       // the caller's own; the last path segment
  std::string token;         // the caller's peer credential
  // The console's only: sent as "instanceSecret" in every body.
  std::optional<std::string> instance_secret;
  core::http::Client http;
};

// A client of `base_address` (every trailing "/" removed) for the caller
// `peer_id` with its credential `token`. Its HTTP client gives up after
// kPortableCallTimeout, follows no redirect (a 3xx comes back as a reply, so
// the code and the instance secret are never resent to another origin),
// hands back replies of every status, caps bodies at kPortableReplyLimitBytes
// and honours the environment's proxy settings. `ca_file`: an extra CA bundle
// (tests). Nothing is checked or sent here.
PortableApiClient make_portable_api_client(std::string_view base_address, std::string peer_id,
                                           std::string token,
                                           std::optional<std::string> instance_secret = {},
                                           std::optional<std::string> ca_file = {});

// The console's instance secret: 32 random bytes in URL-safe base64 without
// padding (43 characters). Error "random_unavailable".
core::Result<std::string> make_instance_secret();

// Whether the service may be reached at `base_address`: it must begin with
// exactly "https://" or "http://127.0.0.1:" (so "HTTPS://" and
// "http://localhost:1" are refused), then parse as "https" with any host, or
// as "http" with host 127.0.0.1, an explicit numeric port and no user
// information ("http://127.0.0.1:1@elsewhere/" is refused).
// Error "mesh_https_required".
core::Status check_portable_base_address(std::string_view base_address);

// Whether `peer_id` may go into the path: one or more of A-Z a-z 0-9 . _ -,
// and not "." or "..". Error "invalid_peer_id".
core::Status check_portable_peer_id(std::string_view peer_id);

// base + "/public/v1/mesh/portable/" + peer id, after both checks above.
core::Result<std::string> portable_endpoint_url(std::string_view base_address,
                                                std::string_view peer_id);

// POSTs `body` (a JSON object, consumed) and returns the reply's JSON. Sets
// "instanceSecret" when the client has one, replacing any value the body held.
// Errors, in the order they are checked:
//   "mesh_https_required", "invalid_peer_id" (nothing sent);
//   a transport failure, a time-out or a reply over the size limit: the HTTP
//     client's description (a plain message);
//   a reply body that is not JSON, whatever the status: code "invalid_json"
//     under the parser's description;
//   a status outside 200..299 (3xx included): the reply's "error" text when
//     it is an object with one, else "portable_request_failed".
// A 2xx reply of any JSON value (an array, a number) is returned unchanged.
core::Result<core::json::Json> portable_api_call(PortableApiClient& client, core::json::Json body);

// What a reply of `status` with `body` comes to, as portable_api_call returns
// it: the body's JSON for a 2xx status; "invalid_json" for a body that is not
// JSON; else the body's "error" text or "portable_request_failed".
core::Result<core::json::Json> read_portable_reply(long status, std::string_view body);

}  // namespace j4::portable
