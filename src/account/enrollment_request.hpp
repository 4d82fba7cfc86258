#pragma once
// The three calls of the Space activation, and what their replies must hold.
//
//   POST <account API>/user/v1/spaces/<space id>/activate
//        authorization: Bearer <the user's access token>, empty body
//     -> {"access_token": "<Space token>", ...}
//   POST <mesh API>/user/v1/peers
//        authorization: Bearer <Space token>, content-type: application/json
//        {"kind":"desktop","label":"<computer name>","os":"linux","profile":"open"}
//     -> {"peer": {"peerId": "<peer id>", ...}, "token": "<peer credential>", ...}
//   DELETE <mesh API>/user/v1/peers/<peer id>
//        authorization: Bearer <Space token>   (rolls back a peer not saved here)
//
// Ids from the services go into the path percent-encoded as one segment. The
// enrollment body is compact, its members in ascending byte order of their
// keys. Members not named are ignored.

#include <string>
#include <string_view>

#include "core/http/http_client.hpp"
#include "core/util/error.hpp"
#include "core/util/json.hpp"

namespace j4::account {

inline constexpr std::size_t kMaxActivationReplyBytes = 65'536;
inline constexpr std::size_t kMaxEnrollmentReplyBytes = 65'536;

// The activation call for the Space `space_id` (any text: it is encoded).
core::http::Request space_activation_request(std::string_view account_api,
                                             std::string_view space_id,
                                             std::string_view access_token);

// The enrollment body for a computer named `label`; "os" is this host's
// (core::host_os_name()).
std::string enrollment_body(std::string_view label);
core::http::Request enrollment_request(std::string_view mesh_api, std::string_view label,
                                       std::string_view space_token);

// The rollback of the peer `peer_id`.
core::http::Request peer_deletion_request(std::string_view mesh_api, std::string_view peer_id,
                                          std::string_view space_token);

// The Space token of an activation reply; "missing_scoped_token" when its
// "access_token" is not a string.
core::Result<std::string> read_space_token(const core::json::Json& reply);

// The new peer of an enrollment reply.
struct NewPeer {
  std::string peer_id;
  std::string token;  // the peer credential exactly as received
};

// Checks, in this order: "peer"."peerId" is a string ("missing_peer"), the
// top-level "token" is a string ("missing_peer_token"), the token parses as a
// peer credential ("bad_peer_token") and names the same peer id byte for byte
// ("peer_mismatch").
core::Result<NewPeer> read_enrollment_reply(const core::json::Json& reply);

}  // namespace j4::account
