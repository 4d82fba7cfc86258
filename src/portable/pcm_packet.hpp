#pragma once
// One block of audio as it travels from capture to the link, inside a "pcm-v1"
// frame, and from the link to playback: interleaved 32-bit float samples with
// their rate and channel count.
//
// Wire form, little-endian: rate (u32), channel count (u16), then the samples as
// IEEE floats, frame after frame: 6 + 4N bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/util/error.hpp"

namespace j4::portable {

inline constexpr std::uint32_t kMinPcmSampleRate = 8'000;
inline constexpr std::uint32_t kMaxPcmSampleRate = 192'000;
inline constexpr std::uint16_t kMaxPcmChannels = 8;
inline constexpr std::size_t kMaxPcmSamples = 8'192;
inline constexpr float kMaxPcmMagnitude = 16.0F;
inline constexpr std::size_t kPcmHeaderSize = 6;
inline constexpr std::size_t kMaxPcmPayloadSize = kPcmHeaderSize + 4 * kMaxPcmSamples;

struct PcmPacket {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved by channel
  friend bool operator==(const PcmPacket&, const PcmPacket&) = default;
};

// Checks the limits: rate 8000 to 192000, 1 to 8 channels, 1 to 8192 samples
// that form whole frames, every sample finite and within ±16.
// Error "audio_packet_invalid" otherwise.
core::Status validate_pcm_packet(const PcmPacket& packet);

// The wire form of a block. It does not validate: callers check first.
std::vector<std::uint8_t> encode_pcm_packet(const PcmPacket& packet);

// Reads the wire form. Error "audio_packet_invalid" when the payload is not 6 to
// 32774 bytes long with whole samples after the header; the values themselves
// are left to validate_pcm_packet.
core::Result<PcmPacket> decode_pcm_packet(std::span<const std::uint8_t> payload);

}  // namespace j4::portable
