/*
 * Converts PCM packets to and from a little-endian byte payload. The payload is a 32-bit sample
 * rate and a 16-bit channel count, followed by each float sample's 32-bit pattern.
 * decode_pcm_packet checks only the payload's size, while validate_pcm_packet checks the rate, the
 * channels, the sample count and each sample's magnitude.
 */
#include "portable/pcm_packet.hpp"

#include <bit>
#include <cmath>

namespace j4::portable {
namespace {

constexpr const char* kInvalid = "audio_packet_invalid";

// Least significant byte first: 48000 (0xBB80) is written as 0x80, 0xBB, 0x00, 0x00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get_u32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace

core::Status validate_pcm_packet(const PcmPacket& packet) {
  if (packet.sample_rate < kMinPcmSampleRate || packet.sample_rate > kMaxPcmSampleRate) {
    return core::fail_code(kInvalid);
  }
  if (packet.channels < 1 || packet.channels > kMaxPcmChannels) return core::fail_code(kInvalid);
  const std::size_t count = packet.samples.size();
  // The samples must fill whole frames; for example, 5 samples with 2 channels are rejected.
  if (count < 1 || count > kMaxPcmSamples || count % packet.channels != 0) {
    return core::fail_code(kInvalid);
  }
  for (float sample : packet.samples) {
    // Also false for NaN.
    if (!(std::fabs(sample) <= kMaxPcmMagnitude)) return core::fail_code(kInvalid);
  }
  return {};
}

std::vector<std::uint8_t> encode_pcm_packet(const PcmPacket& packet) {
  std::vector<std::uint8_t> out;
  out.reserve(kPcmHeaderSize + 4 * packet.samples.size());
  put_u32(out, packet.sample_rate);
  out.push_back(static_cast<std::uint8_t>(packet.channels));
  out.push_back(static_cast<std::uint8_t>(packet.channels >> 8));
  // bit_cast keeps the exact bit pattern, so decoding gives back identical floats.
  for (float sample : packet.samples) put_u32(out, std::bit_cast<std::uint32_t>(sample));
  return out;
}

core::Result<PcmPacket> decode_pcm_packet(std::span<const std::uint8_t> payload) {
  // The bytes after the header must be whole 4-byte samples; a header followed by 7 bytes is
  // rejected.
  if (payload.size() < kPcmHeaderSize || payload.size() > kMaxPcmPayloadSize ||
      (payload.size() - kPcmHeaderSize) % 4 != 0) {
    return core::fail_code(kInvalid);
  }
  PcmPacket packet;
  packet.sample_rate = get_u32(payload.data());
  // The two bytes are promoted to int before the shift, then cast to 16 bits.
  packet.channels = static_cast<std::uint16_t>(payload[4] | payload[5] << 8);
  // A header with no samples gives a count of 0, which validate_pcm_packet rejects.
  const std::size_t count = (payload.size() - kPcmHeaderSize) / 4;
  packet.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    packet.samples[i] = std::bit_cast<float>(get_u32(payload.data() + kPcmHeaderSize + 4 * i));
  }
  return packet;
}

}  // namespace j4::portable
