/*
 * Turns raw little-endian PCM bytes into float samples in [-1, 1], slices them into PcmPacket
 * blocks that each hold whole frames and at most kMaxPcmSamples, and builds 10 ms silence blocks.
 * A channel count of zero gives zero or an empty result in every function here except
 * silence_block.
 */
#include "portable/audio_blocks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace j4::portable {

std::size_t max_block_samples(std::uint16_t channels) {
  if (channels == 0) return 0;
  // Rounded down to a whole frame: if kMaxPcmSamples were 1000 and channels 3, a block could hold
  // 999 samples.
  return kMaxPcmSamples - kMaxPcmSamples % channels;
}

core::Status check_capture_packet_size(std::size_t frames, std::uint16_t channels) {
  // Compared by division so that a huge frame count cannot overflow.
  if (channels != 0 && frames > kMaxCapturePacketSamples / channels) {
    return core::fail_code("audio_capture_overflow");
  }
  return {};
}

std::vector<float> convert_to_float(std::span<const std::uint8_t> data, SampleEncoding encoding,
                                    std::size_t sample_count, bool silent) {
  // Filled with zeros first, so a silent packet, a zero sample width, or data shorter than
  // sample_count still yields sample_count samples, the missing ones silent.
  std::vector<float> out(sample_count, 0.0F);
  const std::size_t width = bytes_per_sample(encoding);
  if (silent || width == 0) return out;
  const std::size_t available = std::min(sample_count, data.size() / width);
  for (std::size_t i = 0; i < available; ++i) {
    const std::uint8_t* p = data.data() + i * width;
    float value = 0.0F;
    if (encoding == SampleEncoding::Float32) {
      // Assembled little-endian by hand, so the result depends on neither host byte order nor the
      // alignment of `p`.
      const std::uint32_t bits =
          static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
      value = std::bit_cast<float>(bits);
    } else {
      // A two's-complement 16-bit value divided by 32768: -32768 gives -1.0, and 32767 gives just
      // under 1.0.
      const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
      value = static_cast<float>(raw) / 32768.0F;
    }
    // NaN and infinities become 0. Out-of-range values, which only Float32 can produce, are
    // clamped to the range.
    out[i] = std::isfinite(value) ? std::clamp(value, -1.0F, 1.0F) : 0.0F;
  }
  return out;
}

std::vector<PcmPacket> slice_into_blocks(std::span<const float> samples, std::uint32_t sample_rate,
                                         std::uint16_t channels) {
  std::vector<PcmPacket> blocks;
  if (channels == 0) return blocks;
  // A trailing partial frame is dropped: 10 samples over 3 channels keep 9.
  const std::size_t whole = samples.size() - samples.size() % channels;
  const std::size_t step = max_block_samples(channels);
  for (std::size_t start = 0; start < whole; start += step) {
    // Every block is full except possibly the last, which takes what is left and is still whole
    // frames, since both whole and step are multiples of channels.
    const std::size_t count = std::min(step, whole - start);
    PcmPacket block;
    block.sample_rate = sample_rate;
    block.channels = channels;
    block.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(start),
                         samples.begin() + static_cast<std::ptrdiff_t>(start + count));
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::size_t silence_frames(std::uint32_t sample_rate, std::uint16_t channels) {
  if (channels == 0) return 0;
  // sample_rate / 100 is 10 ms of frames, 480 at 48000 Hz. It is capped so that frames times
  // channels stays within kMaxPcmSamples.
  return std::min<std::size_t>(kMaxPcmSamples / channels, sample_rate / 100);
}

PcmPacket silence_block(std::uint32_t sample_rate, std::uint16_t channels) {
  PcmPacket block;
  block.sample_rate = sample_rate;
  block.channels = channels;
  block.samples.assign(silence_frames(sample_rate, channels) * channels, 0.0F);
  return block;
}

}  // namespace j4::portable
