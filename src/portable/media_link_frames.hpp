#pragma once
// The frames of the media link and the rules on them: "admit" from the console
// with requestId + ":" + mode, "ready" from the desktop, then one "pcm-v1" frame
// per audio block. All carry frame kind 1.

#include <string>
#include <string_view>

#include "core/mesh/mesh_frame.hpp"
#include "core/util/error.hpp"
#include "portable/pcm_packet.hpp"

namespace j4::portable {

inline constexpr std::string_view kAdmitFrameName = "admit";
inline constexpr std::string_view kReadyFrameName = "ready";
inline constexpr std::string_view kPcmFrameName = "pcm-v1";

// Mode is named from the console's side: the console sends when the mode is
// "transmit", the desktop when it is "receive"; every other mode makes both
// receive.
bool link_sends_audio(bool console_side, std::string_view mode);

// requestId + ":" + mode.
std::string admit_payload(std::string_view request_id, std::string_view mode);

core::mesh::MeshFrame admit_frame(std::string_view request_id, std::string_view mode);
core::mesh::MeshFrame ready_frame();
core::mesh::MeshFrame pcm_frame(const PcmPacket& packet);

// True for a kind 1 "admit" whose payload is exactly this session's.
bool is_expected_admit(const core::mesh::MeshFrame& frame, std::string_view request_id,
                       std::string_view mode);

// True for a kind 1 "ready" with an empty payload.
bool is_ready(const core::mesh::MeshFrame& frame);

// The block a received frame carries, checked. "link_protocol_error" for a
// frame that is not a kind 1 "pcm-v1"; "audio_packet_invalid" for a payload
// that is not a well-formed block within the limits.
core::Result<PcmPacket> read_pcm_frame(const core::mesh::MeshFrame& frame);

}  // namespace j4::portable
