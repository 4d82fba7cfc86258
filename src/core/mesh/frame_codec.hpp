#pragma once
// The wire form of a frame and an incremental decoder for a byte stream of them.
//
// A frame is "J4", version 1, kind + 1, the name length N (one byte), the name,
// the payload length L (32-bit big-endian) and the payload: 9 + N + L bytes.
// Frames follow each other with no separator; how the bytes arrive in pieces
// means nothing to the format.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/mesh/mesh_error.hpp"
#include "core/mesh/mesh_frame.hpp"

namespace j4::core::mesh {

inline constexpr std::size_t kFrameOverhead = 9;

// The frame's bytes, built at their exact size. PayloadTooLarge for a payload
// over the limit (checked first); LinkProtocolError for a name over 255 bytes or
// not UTF-8, or a kind above kMaxMeshFrameKind.
std::expected<std::vector<std::uint8_t>, MeshErrorCode> encode_frame(const MeshFrame& frame);

// Buffers bytes as they arrive and cuts them into frames. Pure: it does no
// input or output. Once it has reported an error the stream is unusable and it
// keeps reporting that error.
class FrameDecoder {
 public:
  // Appends received bytes.
  void feed(std::span<const std::uint8_t> bytes);

  // The next complete frame, removed from the buffer (what follows stays for the
  // next call); nothing when more bytes are needed. LinkProtocolError for a wrong
  // magic, version or kind (as soon as 9 bytes are buffered) or a name that is
  // not UTF-8; PayloadTooLarge for a declared payload over the limit, before the
  // payload itself is buffered.
  std::expected<std::optional<MeshFrame>, MeshErrorCode> next();

  // Bytes received but not yet returned as frames.
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // consumed bytes at the front, dropped lazily
};

}  // namespace j4::core::mesh
