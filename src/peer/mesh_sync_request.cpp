/*
 * Builds the parts of a sync round's HTTP call: the address from a base address and a peer id, the
 * JSON body from the link state and known policy version, and the POST that carries them with the
 * credential header. The caller makes the url and body first, then passes both to
 * mesh_sync_request.
 */
#include "peer/mesh_sync_request.hpp"

#include "core/util/json.hpp"
#include "core/util/text.hpp"

namespace j4::peer {

std::string mesh_sync_url(std::string_view base_url, std::string_view peer_id) {
  // Trimming before dropping every trailing slash means a base ending in "//" still yields a
  // single slash before "public".
  std::string_view base = core::trim(base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/public/v1/mesh/sync/" + std::string(core::trim(peer_id));
}

std::string mesh_sync_body(core::mesh_worker::MeshLinkState state,
                           std::uint64_t known_policy_version) {
  core::json::OrderedJson body;
  body["state"] = core::mesh_worker::mesh_link_state_text(state);
  body["knownPolicyVersion"] = known_policy_version;
  return core::json::dump(body);
}

core::http::Request mesh_sync_request(std::string url, std::string body,
                                      std::string_view credential) {
  core::http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"content-type", "application/json"},
                     {"accept", "application/json"},
                     {std::string(kPeerTokenHeader), std::string(core::trim(credential))}};
  request.body = std::move(body);
  return request;
}

}  // namespace j4::peer
