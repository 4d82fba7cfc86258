#pragma once
// The pure steps of capture: turning a device packet into float samples and
// cutting them into blocks, and the block of silence sent when nothing plays.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/util/error.hpp"
#include "portable/audio_format.hpp"
#include "portable/pcm_packet.hpp"

namespace j4::portable {

// A capture packet larger than this many samples is refused.
inline constexpr std::size_t kMaxCapturePacketSamples = 1'536'000;

// Samples in one block: at most 8192 and always whole frames (8190 for 3 channels).
std::size_t max_block_samples(std::uint16_t channels);

// Error "audio_capture_overflow" when frames × channels exceeds the limit above.
core::Status check_capture_packet_size(std::size_t frames, std::uint16_t channels);

// The first `sample_count` samples of `data` as floats: all 0.0 when the device
// marked the packet silent; floats unchanged, 16-bit values times 2^-15; then
// clamped to ±1 with non-finite values as 0.0. Bytes missing at the end of
// `data` read as silence.
std::vector<float> convert_to_float(std::span<const std::uint8_t> data, SampleEncoding encoding,
                                    std::size_t sample_count, bool silent);

// Cuts interleaved samples into blocks of at most max_block_samples, in order.
// A trailing partial frame is dropped.
std::vector<PcmPacket> slice_into_blocks(std::span<const float> samples, std::uint32_t sample_rate,
                                         std::uint16_t channels);

// Frames in the silence block: min(8192 / channels, rate / 100), 10 ms or less.
std::size_t silence_frames(std::uint32_t sample_rate, std::uint16_t channels);

// A block of silence_frames zero frames.
PcmPacket silence_block(std::uint32_t sample_rate, std::uint16_t channels);

}  // namespace j4::portable
