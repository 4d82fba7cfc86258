/*
 * Reads the one enrollment row (id 1) of mesh_peer into a MeshPeer, or gives a default peer for
 * this host when no row exists, without inserting one. Columns go through RowReader, which keeps
 * the first wrong-class error so that finish() reports it once every field is filled. Kind and
 * profile texts that fail to parse fall back to defaults rather than failing the load.
 */
#include "core/store/mesh_peer.hpp"

#include "core/store/row_reader.hpp"
#include "core/util/host_os.hpp"

namespace j4::core::store {

MeshPeer default_mesh_peer() {
  MeshPeer peer;
  peer.os = std::string(core::host_os_name());
  return peer;
}

Result<MeshPeer> load_mesh_peer(LocalStore& store) {
  auto query = store.connection().prepare(
      "SELECT base_url, peer_id, label, kind, os, space_label, profile, active, paired "
      "FROM mesh_peer WHERE id = 1");
  if (!query) return std::unexpected(std::move(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return default_mesh_peer();
  RowReader read(*query);
  MeshPeer peer;
  peer.base_url = read.text(0);
  peer.peer_id = read.text(1);
  peer.label = read.text(2);
  peer.kind = parse_peer_kind(read.text(3)).value_or(PeerKind::Desktop);
  peer.os = read.text(4);
  peer.space_label = read.text(5);
  peer.profile =
      mesh::parse_isolation_profile(read.text(6)).value_or(mesh::IsolationProfile::CaptureOnly);
  peer.active = read.flag(7);
  peer.paired = read.flag(8);
  return read.finish(std::move(peer));
}

}  // namespace j4::core::store
