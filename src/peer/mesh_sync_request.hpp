#pragma once
// The request of a sync round:
//
//   POST <base address>/public/v1/mesh/sync/<peer id>
//   content-type: application/json
//   accept: application/json
//   x-j4-peer-token: <the stored peer credential, trimmed>
//
//   {"state":"background","knownPolicyVersion":4}

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http/http_client.hpp"
#include "core/mesh_worker/mesh_link_state.hpp"

namespace j4::peer {

inline constexpr std::string_view kPeerTokenHeader = "x-j4-peer-token";

// The trimmed base address without its trailing slashes, then
// "/public/v1/mesh/sync/" and the trimmed peer id.
std::string mesh_sync_url(std::string_view base_url, std::string_view peer_id);

// {"state": <link state text>, "knownPolicyVersion": <version, 0 without a policy>}.
std::string mesh_sync_body(core::mesh_worker::MeshLinkState state,
                           std::uint64_t known_policy_version);

// The POST of `body` to `url` with the JSON headers and the trimmed credential.
core::http::Request mesh_sync_request(std::string url, std::string body,
                                      std::string_view credential);

}  // namespace j4::peer
