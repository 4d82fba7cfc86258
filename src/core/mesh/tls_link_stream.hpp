#pragma once
// The frame channel over an established mesh TLS session.

#include <memory>
#include <string>

#include "core/mesh/frame_channel.hpp"
#include "core/mesh/frame_codec.hpp"
#include "core/mesh/tls_session.hpp"
#include "core/util/unique_fd.hpp"

namespace j4::core::mesh {

using core::UniqueFd;

// Owns the session and its socket. Going away frees the session and closes the
// socket without a TLS close alert; the peer sees the end of the stream. TLS
// messages that carry no frames (session tickets, key updates) are handled on
// the way: a wait for the socket ends only when the socket's time-out, set by
// the caller, has passed since the wait began or the last data moved.
class TlsLinkStream final : public FrameChannel {
 public:
  TlsLinkStream(std::string peer_id, TlsSession session, UniqueFd socket)
      : peer_id_(std::move(peer_id)), session_(std::move(session)), socket_(std::move(socket)) {}

  const std::string& peer_id() const override { return peer_id_; }
  std::expected<void, MeshErrorCode> send_frame(const MeshFrame& frame) override;
  std::expected<std::optional<MeshFrame>, MeshErrorCode> recv_frame() override;

 private:
  std::string peer_id_;
  // Declared before the socket, so the session goes first.
  TlsSession session_;
  UniqueFd socket_;
  FrameDecoder decoder_;
};

// Wraps a session whose handshake has finished, with an empty read buffer.
std::unique_ptr<TlsLinkStream> new_tls_link_stream(std::string peer_id, TlsSession session,
                                                   UniqueFd socket);

}  // namespace j4::core::mesh
