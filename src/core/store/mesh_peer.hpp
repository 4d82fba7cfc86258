#pragma once
// The mesh enrollment record: the single row of table mesh_peer, without its
// policy columns (the mesh worker reads and writes those itself).

#include <string>

#include "core/mesh/isolation_profile.hpp"
#include "core/store/local_store.hpp"
#include "core/store/text_enums.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

struct MeshPeer {
  std::string base_url;
  std::string peer_id;
  std::string label;
  PeerKind kind = PeerKind::Desktop;
  std::string os;
  std::string space_label;
  mesh::IsolationProfile profile = mesh::IsolationProfile::CaptureOnly;
  bool active = false;
  bool paired = false;

  friend bool operator==(const MeshPeer&, const MeshPeer&) = default;
};

// The peer before any enrollment: empty texts, this host's OS, kind desktop,
// profile capture_only, not active, not paired.
MeshPeer default_mesh_peer();

// The stored peer; default_mesh_peer() when there is no row. Creates nothing.
// A kind text that does not parse reads as desktop, a profile text as
// capture_only. Fails with SQLite's error or a column of the wrong storage class.
Result<MeshPeer> load_mesh_peer(LocalStore& store);

}  // namespace j4::core::store
