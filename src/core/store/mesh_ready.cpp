/*
 * Decides whether a stored mesh enrollment and its credential can be used. It returns the parsed
 * token, or the error code of the first check that fails, in a fixed order.
 */
#include "core/store/mesh_ready.hpp"

#include "core/util/text.hpp"

namespace j4::core::store {

std::expected<mesh::PeerToken, mesh::MeshErrorCode> check_mesh_ready(
    const MeshPeer& peer, std::optional<std::string_view> credential) {
  using mesh::MeshErrorCode;
  if (!peer.paired) return std::unexpected(MeshErrorCode::NotPaired);
  if (!peer.active) return std::unexpected(MeshErrorCode::MeshDisabled);
  const std::string_view peer_id = trim(peer.peer_id);
  if (is_blank(peer.base_url) || peer_id.empty() || !credential || is_blank(*credential)) {
    return std::unexpected(MeshErrorCode::IncompleteConfig);
  }
  auto token = mesh::parse_peer_token(*credential);
  if (!token) return std::unexpected(MeshErrorCode::InvalidToken);
  // The stored id is trimmed, but the comparison is exact, so "Peer-1" does not match a token
  // issued for "peer-1".
  if (token->peer_id != peer_id) return std::unexpected(MeshErrorCode::PeerChanged);
  return *std::move(token);
}

}  // namespace j4::core::store
