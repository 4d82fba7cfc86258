#pragma once
// A connection to one mesh peer that carries frames.

#include <expected>
#include <optional>
#include <string>

#include "core/mesh/mesh_error.hpp"
#include "core/mesh/mesh_frame.hpp"

namespace j4::core::mesh {

// Every operation needs exclusive access: a caller that sends and receives from
// more than one thread serialises the calls itself. After any failure the
// channel is unusable and the caller ends the session.
class FrameChannel {
 public:
  virtual ~FrameChannel() = default;

  // The other side's peer id, as the caller named it.
  virtual const std::string& peer_id() const = 0;

  // Sends one frame. PayloadTooLarge or LinkProtocolError for a frame that cannot
  // be encoded (nothing is sent); MeshUnreachable when the socket fails or its
  // send time-out passes.
  virtual std::expected<void, MeshErrorCode> send_frame(const MeshFrame& frame) = 0;

  // Waits for the next frame. Nothing when the peer closed the connection
  // between frames. LinkProtocolError for a frame the format refuses, a stream
  // that ended inside a frame, or a TLS failure; PayloadTooLarge for a declared
  // payload over the limit; PeerUntrusted for an identity alert from the peer;
  // MeshUnreachable when the socket fails or its receive time-out passes.
  virtual std::expected<std::optional<MeshFrame>, MeshErrorCode> recv_frame() = 0;
};

}  // namespace j4::core::mesh
