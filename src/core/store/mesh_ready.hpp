#pragma once
// Whether the stored mesh enrollment can be used to talk to the mesh service.

#include <expected>
#include <optional>
#include <string_view>

#include "core/mesh/mesh_error.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/store/mesh_peer.hpp"

namespace j4::core::store {

// Checks, in this order: paired (else not_paired), active (else mesh_disabled),
// a base address, a peer id and a non-blank credential (else incomplete_config),
// a credential that parses (else invalid_token), and one issued to the stored
// peer id, trimmed (else peer_changed). `credential` is the credential-store
// entry, nothing when it is missing.
std::expected<mesh::PeerToken, mesh::MeshErrorCode> check_mesh_ready(
    const MeshPeer& peer, std::optional<std::string_view> credential);

}  // namespace j4::core::store
