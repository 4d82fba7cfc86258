/*
 * Builds the HTTP requests of a Space activation and reads the replies that matter. The activation
 * request carries the user's access token, and its reply yields the Space token. That token then
 * authorizes enrollment and, to undo an enrollment, peer deletion. read_enrollment_reply accepts a
 * peer only when the returned credential parses and names the same peer id as the reply.
 */
#include "account/enrollment_request.hpp"

#include "account/login_http.hpp"
#include "core/http/path_segment.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/util/host_os.hpp"

namespace j4::account {
namespace {

constexpr std::string_view kPeersPath = "/user/v1/peers";

std::string peer_url(std::string_view mesh_api, std::string_view peer_id) {
  // The peer id is percent-encoded as one segment and appended to the mesh base after the fixed
  // peers path.
  return std::string(mesh_api) + std::string(kPeersPath) + "/" +
         core::http::percent_encode_path_segment(peer_id);
}

}  // namespace

core::http::Request space_activation_request(std::string_view account_api,
                                             std::string_view space_id,
                                             std::string_view access_token) {
  return bearer_request("POST",
                        std::string(account_api) + "/user/v1/spaces/" +
                            core::http::percent_encode_path_segment(space_id) + "/activate",
                        access_token);
}

std::string enrollment_body(std::string_view label) {
  // Json keeps its members sorted by key: "kind" < "label" < "os" < "profile".
  const core::json::Json body{
      {"kind", "desktop"}, {"label", label}, {"os", core::host_os_name()}, {"profile", "open"}};
  return core::json::dump(body);
}

core::http::Request enrollment_request(std::string_view mesh_api, std::string_view label,
                                       std::string_view space_token) {
  auto request =
      bearer_request("POST", std::string(mesh_api) + std::string(kPeersPath), space_token);
  request.headers.push_back({"content-type", "application/json"});
  request.body = enrollment_body(label);
  return request;
}

core::http::Request peer_deletion_request(std::string_view mesh_api, std::string_view peer_id,
                                          std::string_view space_token) {
  return bearer_request("DELETE", peer_url(mesh_api, peer_id), space_token);
}

core::Result<std::string> read_space_token(const core::json::Json& reply) {
  auto token = core::json::get_string(reply, "access_token");
  if (!token) return core::fail_code("missing_scoped_token");
  return std::move(*token);
}

core::Result<NewPeer> read_enrollment_reply(const core::json::Json& reply) {
  const core::json::Json* peer = core::json::get_object(reply, "peer");
  // When get_object finds no peer object, peer_id stays empty, and the failure is the same
  // "missing_peer" as for a missing "peerId".
  auto peer_id = peer ? core::json::get_string(*peer, "peerId") : std::nullopt;
  if (!peer_id) return core::fail_code("missing_peer");
  auto token = core::json::get_string(reply, "token");
  if (!token) return core::fail_code("missing_peer_token");
  const auto parsed = core::mesh::parse_peer_token(*token);
  if (!parsed) return core::fail_code("bad_peer_token");
  // The id inside the credential must match the reply's peer id. The returned token is the text as
  // received, not anything rebuilt from the parse.
  if (parsed->peer_id != *peer_id) return core::fail_code("peer_mismatch");
  return NewPeer{std::move(*peer_id), std::move(*token)};
}

}  // namespace j4::account
