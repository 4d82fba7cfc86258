/*
 * Writes a frame as magic, version, wire kind, name length, name, big-endian payload length and
 * payload, and cuts an incoming byte stream back into frames. The decoder keeps one buffer and an
 * offset of consumed bytes. feed compacts the buffer and appends to it; next parses from the
 * offset and moves the offset only past a whole valid frame.
 */
#include "core/mesh/frame_codec.hpp"

#include <algorithm>

#include "core/util/text.hpp"

namespace j4::core::mesh {
namespace {

constexpr std::uint8_t kMagic0 = 'J';
constexpr std::uint8_t kMagic1 = '4';
constexpr std::uint8_t kVersion = 1;

}  // namespace

std::expected<std::vector<std::uint8_t>, MeshErrorCode> encode_frame(const MeshFrame& frame) {
  // Checked first, so a frame too large in both payload and name reports PayloadTooLarge.
  if (frame.payload.size() > kMaxFramePayloadSize) {
    return std::unexpected(MeshErrorCode::PayloadTooLarge);
  }
  // A name that is not UTF-8 would make the other side's decoder end the link.
  if (frame.name.size() > kMaxFrameNameSize || frame.kind > kMaxMeshFrameKind ||
      !is_valid_utf8(frame.name)) {
    return std::unexpected(MeshErrorCode::LinkProtocolError);
  }
  const auto name_size = frame.name.size();
  const auto payload_size = static_cast<std::uint32_t>(frame.payload.size());
  std::vector<std::uint8_t> out;
  out.reserve(kFrameOverhead + name_size + payload_size);
  out.push_back(kMagic0);
  out.push_back(kMagic1);
  out.push_back(kVersion);
  // Kinds go out one higher, so wire kind 0 is never valid; kind 0 is sent as 1.
  out.push_back(static_cast<std::uint8_t>(frame.kind + 1));
  out.push_back(static_cast<std::uint8_t>(name_size));
  out.insert(out.end(), frame.name.begin(), frame.name.end());
  // Big-endian: a payload of 0x010203 bytes is written as 00 01 02 03.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(payload_size >> shift));
  }
  out.insert(out.end(), frame.payload.begin(), frame.payload.end());
  return out;
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes) {
  // Drop consumed bytes once they make up most of the buffer, so a long run of
  // small frames costs linear time.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::expected<std::optional<MeshFrame>, MeshErrorCode> FrameDecoder::next() {
  const std::span<const std::uint8_t> head = std::span(buffer_).subspan(start_);
  // Nine bytes hold the fixed fields when the name is empty, so magic, version and kind are judged
  // as soon as they arrive.
  if (head.size() < kFrameOverhead) return std::nullopt;
  // start_ does not move on any error, so every later call meets the same bytes and reports the
  // same error.
  if (head[0] != kMagic0 || head[1] != kMagic1 || head[2] != kVersion) {
    return std::unexpected(MeshErrorCode::LinkProtocolError);
  }
  const std::uint8_t wire_kind = head[3];
  if (wire_kind < 1 || wire_kind > kMaxMeshFrameKind + 1) {
    return std::unexpected(MeshErrorCode::LinkProtocolError);
  }
  const std::size_t name_size = head[4];
  // The payload length sits right after the name, inside these 9 + N bytes.
  if (head.size() < kFrameOverhead + name_size) return std::nullopt;
  const std::string_view name(reinterpret_cast<const char*>(head.data() + 5), name_size);
  if (!is_valid_utf8(name)) return std::unexpected(MeshErrorCode::LinkProtocolError);
  std::uint32_t payload_size = 0;
  for (std::size_t i = 0; i < 4; ++i) payload_size = (payload_size << 8) | head[5 + name_size + i];
  if (payload_size > kMaxFramePayloadSize) return std::unexpected(MeshErrorCode::PayloadTooLarge);
  const std::size_t total = kFrameOverhead + name_size + payload_size;
  if (head.size() < total) return std::nullopt;

  MeshFrame frame;
  frame.kind = static_cast<MeshFrameKind>(wire_kind - 1);
  frame.name.assign(name);
  const auto payload = head.subspan(kFrameOverhead + name_size, payload_size);
  frame.payload.assign(payload.begin(), payload.end());
  // Example: "ready" with no payload takes 9 + 5 + 0 = 14 bytes.
  start_ += total;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return frame;
}

}  // namespace j4::core::mesh
