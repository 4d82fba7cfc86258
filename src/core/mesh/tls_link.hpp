#pragma once
// Opening the mesh link on a connected TCP socket: the pinned TLS handshake,
// then the frame channel.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "core/mesh/frame_channel.hpp"
#include "core/mesh/mesh_error.hpp"
#include "core/mesh/tls_config.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::core::mesh {

using core::UniqueFd;

struct TlsLinkTimeouts {
  // Bounds the whole handshake and each socket read and write during it.
  std::chrono::milliseconds handshake{10'000};
  // Each socket read and write once the link is up: a receiving side that gets
  // nothing for this long fails with MeshUnreachable.
  std::chrono::milliseconds io{2'000};
};

// Runs the handshake in the config's role (client or server) on `socket`, which
// it puts into blocking mode, and gives the frame channel that owns the socket.
// `peer_id` names the other side. Failures (the socket is closed):
// MeshUnreachable when the socket options cannot be set; LinkProtocolError when
// no session can be set up; otherwise map_handshake_error: PeerOffline when the
// peer ended or reset the connection or timed out before the handshake finished,
// PeerUntrusted when a key was refused as not the pinned one, LinkProtocolError
// for any other TLS failure (TLS 1.2 only, a malformed key, an X.509 certificate).
std::expected<std::unique_ptr<FrameChannel>, MeshErrorCode> open_tls_link(
    std::shared_ptr<const MeshTlsConfig> config, UniqueFd socket, std::string peer_id,
    TlsLinkTimeouts timeouts = {});

}  // namespace j4::core::mesh
