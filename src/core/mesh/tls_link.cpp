/*
 * Brings a connected socket up to a mesh frame channel. It sets blocking mode and the handshake
 * time-out, runs the session and its handshake, then switches to the shorter per-call I/O
 * time-out. Last, it hands the socket to the stream.
 */
#include "core/mesh/tls_link.hpp"

#include "core/mesh/tls_link_stream.hpp"
#include "core/mesh/tls_session.hpp"
#include "core/net/socket_fd.hpp"

namespace j4::core::mesh {

std::expected<std::unique_ptr<FrameChannel>, MeshErrorCode> open_tls_link(
    std::shared_ptr<const MeshTlsConfig> config, UniqueFd socket, std::string peer_id,
    TlsLinkTimeouts timeouts) {
  if (!net::set_blocking(socket.get()) ||
      !net::set_socket_timeouts(socket.get(), timeouts.handshake)) {
    return std::unexpected(MeshErrorCode::MeshUnreachable);
  }
  auto session = TlsSession::create(std::move(config), socket.get());
  if (!session) return std::unexpected(session.error());
  // On a failed handshake the local session is destroyed before the socket parameter, which then
  // closes the socket.
  if (auto done = session->handshake(timeouts.handshake); !done) {
    return std::unexpected(map_handshake_error(done.error()));
  }
  if (!net::set_socket_timeouts(socket.get(), timeouts.io)) {
    return std::unexpected(MeshErrorCode::MeshUnreachable);
  }
  return new_tls_link_stream(std::move(peer_id), std::move(*session), std::move(socket));
}

}  // namespace j4::core::mesh
