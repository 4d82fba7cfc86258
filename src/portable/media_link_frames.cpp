/*
 * Builds and checks the media link's frames ("admit", "ready" and "pcm-v1"), all with kind
 * kLinkFrameKind. The builder and the checker both use admit_payload, so the console's admit and
 * the payload the desktop expects are formed the same way. read_pcm_frame checks the kind and name
 * first, then decodes the payload, then validates the decoded block.
 */
#include "portable/media_link_frames.hpp"

#include <algorithm>

#include "core/mesh/mesh_error.hpp"
#include "portable/portable_text.hpp"

namespace j4::portable {

using core::mesh::kLinkFrameKind;
using core::mesh::MeshFrame;

namespace {

MeshFrame frame_named(std::string_view name) {
  MeshFrame frame;
  frame.kind = kLinkFrameKind;
  frame.name = std::string(name);
  return frame;
}

}  // namespace

bool link_sends_audio(bool console_side, std::string_view mode) {
  // For example, the console with "transmit" sends and the desktop with "transmit" does not; any
  // other mode matches neither side's string.
  return mode == (console_side ? "transmit" : "receive");
}

// For example, "req-7" and "receive" give "req-7:receive"; a colon inside the request id is kept
// as is.
std::string admit_payload(std::string_view request_id, std::string_view mode) {
  std::string payload(request_id);
  payload += ':';
  payload += mode;
  return payload;
}

MeshFrame admit_frame(std::string_view request_id, std::string_view mode) {
  MeshFrame frame = frame_named(kAdmitFrameName);
  const std::string payload = admit_payload(request_id, mode);
  frame.payload.assign(payload.begin(), payload.end());
  return frame;
}

MeshFrame ready_frame() { return frame_named(kReadyFrameName); }

MeshFrame pcm_frame(const PcmPacket& packet) {
  MeshFrame frame = frame_named(kPcmFrameName);
  frame.payload = encode_pcm_packet(packet);
  return frame;
}

bool is_expected_admit(const MeshFrame& frame, std::string_view request_id, std::string_view mode) {
  if (frame.kind != kLinkFrameKind || frame.name != kAdmitFrameName) return false;
  const std::string expected = admit_payload(request_id, mode);
  // Compares both ranges in full, so a longer or shorter payload is refused as well as one with
  // different bytes.
  return std::equal(frame.payload.begin(), frame.payload.end(), expected.begin(), expected.end(),
                    [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
}

bool is_ready(const MeshFrame& frame) {
  return frame.kind == kLinkFrameKind && frame.name == kReadyFrameName && frame.payload.empty();
}

core::Result<PcmPacket> read_pcm_frame(const MeshFrame& frame) {
  if (frame.kind != kLinkFrameKind || frame.name != kPcmFrameName) {
    return std::unexpected(error_code_text(core::mesh::MeshErrorCode::LinkProtocolError));
  }
  auto packet = decode_pcm_packet(frame.payload);
  // Decode errors are returned unchanged; only a decoded block goes on to validation.
  if (!packet) return packet;
  if (auto valid = validate_pcm_packet(*packet); !valid) return std::unexpected(valid.error());
  return packet;
}

}  // namespace j4::portable
