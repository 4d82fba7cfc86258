#pragma once
// A stored mesh enrollment that the portable host may run on: active, paired
// and under the "open" profile. Included by tests only.

#include <string>
#include <utility>

#include "core/store/mesh_peer.hpp"

namespace j4::testing {

inline core::store::MeshPeer open_mesh_peer(std::string peer_id = "desk-1",
                                            std::string base_url = "https://mesh-api.example") {
  core::store::MeshPeer peer;
  peer.base_url = std::move(base_url);
  peer.peer_id = std::move(peer_id);
  peer.label = "Desk";
  peer.space_label = "Home";
  peer.profile = core::mesh::IsolationProfile::Open;
  peer.active = true;
  peer.paired = true;
  return peer;
}

}  // namespace j4::testing
