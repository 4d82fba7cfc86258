/*
 * Tests for the pure capture steps and the mix-format check, fed from little-endian byte buffers
 * built by two helpers. Each test pins one rule with worked numbers: block size rounded down to
 * whole frames, slicing that keeps order and drops a partial frame, silence block length, sample
 * conversion with clamping, and the capture packet limit. The MixFormat cases fix the accepted
 * rate and channel bounds at both edges.
 */
#include "portable/audio_blocks.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

namespace j4::portable {
namespace {

// Encodes each value as two's-complement 16-bit, low byte first, the byte order convert_to_float
// reads for Int16.
std::vector<std::uint8_t> int16_bytes(std::initializer_list<std::int16_t> values) {
  std::vector<std::uint8_t> out;
  for (std::int16_t v : values) {
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// Writes each float's bit pattern in four bytes, lowest first.
std::vector<std::uint8_t> float_bytes(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (float v : values) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(u >> shift));
  }
  return out;
}

TEST(AudioBlocks, BlockSizeHoldsWholeFrames) {
  // Each expected count is 8192 rounded down to a multiple of the channel count: 3 × 2730 = 8190,
  // 5 × 1638 = 8190, 7 × 1170 = 8190.
  const std::vector<std::pair<std::uint16_t, std::size_t>> cases = {
      {1, 8'192}, {2, 8'192}, {3, 8'190}, {4, 8'192},
      {5, 8'190}, {6, 8'190}, {7, 8'190}, {8, 8'192},
  };
  for (const auto& [channels, samples] : cases) {
    SCOPED_TRACE(channels);
    EXPECT_EQ(max_block_samples(channels), samples);
  }
}

TEST(AudioBlocks, SlicesIntoValidBlocksInOrder) {
  std::vector<float> samples(20'000);
  // Distinct values below 1 survive slicing unchanged, so comparing the joined blocks checks both
  // order and content.
  std::iota(samples.begin(), samples.end(), 0.0F);
  for (float& s : samples) s /= 20'000.0F;
  const auto blocks = slice_into_blocks(samples, 48'000, 3);
  ASSERT_EQ(blocks.size(), 3U);
  EXPECT_EQ(blocks[0].samples.size(), 8'190U);
  EXPECT_EQ(blocks[1].samples.size(), 8'190U);
  // 20000 samples hold 6666 whole frames; the last two samples are a partial frame.
  EXPECT_EQ(blocks[2].samples.size(), 19'998U - 16'380U);
  std::vector<float> joined;
  for (const auto& block : blocks) {
    EXPECT_EQ(block.sample_rate, 48'000U);
    EXPECT_EQ(block.channels, 3);
    EXPECT_TRUE(validate_pcm_packet(block).has_value());
    joined.insert(joined.end(), block.samples.begin(), block.samples.end());
  }
  EXPECT_EQ(joined, std::vector<float>(samples.begin(), samples.begin() + 19'998));
}

TEST(AudioBlocks, NothingToSliceGivesNoBlock) {
  EXPECT_TRUE(slice_into_blocks({}, 48'000, 2).empty());
  const std::vector<float> one_sample = {0.5F};
  // A single sample with two channels is less than one frame, so it is dropped and no empty block
  // is made.
  EXPECT_TRUE(slice_into_blocks(one_sample, 48'000, 2).empty());
}

TEST(AudioBlocks, SilenceIsTenMillisecondsOrOneFullBlock) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t frames;
  };
  // Frames are min(8192 / channels, rate / 100): 192000 Hz with 5 channels gives min(1638, 1920) =
  // 1638, while 96000 Hz with 3 channels gives min(2730, 960) = 960.
  const std::vector<Case> cases = {
      {48'000, 2, 480},    {44'100, 2, 441}, {8'000, 1, 80},      {192'000, 1, 1'920},
      {192'000, 8, 1'024}, {96'000, 3, 960}, {192'000, 5, 1'638},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " ch");
    EXPECT_EQ(silence_frames(c.rate, c.channels), c.frames);
    const PcmPacket block = silence_block(c.rate, c.channels);
    EXPECT_EQ(block.samples.size(), c.frames * c.channels);
    EXPECT_TRUE(validate_pcm_packet(block).has_value());
    for (float s : block.samples) ASSERT_EQ(s, 0.0F);
  }
}

TEST(AudioBlocks, ConvertsSixteenBitAndFloatSamples) {
  const auto int16 =
      convert_to_float(int16_bytes({32767, -32768, 16384, 0}), SampleEncoding::Int16, 4, false);
  EXPECT_FLOAT_EQ(int16[0], 32767.0F / 32768.0F);
  EXPECT_FLOAT_EQ(int16[1], -1.0F);
  EXPECT_FLOAT_EQ(int16[2], 0.5F);
  EXPECT_FLOAT_EQ(int16[3], 0.0F);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 1.5 and -3.0 clamp to ±1, while NaN and infinity become 0.0.
  const auto floats = convert_to_float(float_bytes({0.25F, 1.5F, -3.0F, nan, inf}),
                                       SampleEncoding::Float32, 5, false);
  EXPECT_EQ(floats, (std::vector<float>{0.25F, 1.0F, -1.0F, 0.0F, 0.0F}));
}

TEST(AudioBlocks, SilentFlagAndMissingBytesGiveZeros) {
  EXPECT_EQ(convert_to_float(float_bytes({0.5F, 0.5F}), SampleEncoding::Float32, 2, true),
            (std::vector<float>{0.0F, 0.0F}));
  // With the silent flag set, empty data still yields sample_count zeros.
  EXPECT_EQ(convert_to_float({}, SampleEncoding::Int16, 3, true), std::vector<float>(3, 0.0F));
  // Only one sample's bytes are given, so the second reads as silence.
  EXPECT_EQ(convert_to_float(int16_bytes({16384}), SampleEncoding::Int16, 2, false),
            (std::vector<float>{0.5F, 0.0F}));
}

TEST(AudioBlocks, CapturePacketLimit) {
  // 768000 frames × 2 channels equals the limit of 1536000 exactly and passes; one more frame is
  // refused.
  EXPECT_TRUE(check_capture_packet_size(768'000, 2).has_value());
  const auto over = check_capture_packet_size(768'001, 2);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().display(), "audio_capture_overflow");
  // Here frames × channels would wrap around in size_t, and the packet must still be refused.
  EXPECT_FALSE(check_capture_packet_size(std::numeric_limits<std::size_t>::max(), 8).has_value());
}

TEST(MixFormat, AcceptsFloatAndSixteenBitWithinLimits) {
  struct Case {
    MixFormat format;
    bool accepted;
  };
  // Rates 8000 and 192000 pass while 7999 and 192001 fail, and so do 0 and 9 channels.
  const std::vector<Case> cases = {
      {{48'000, 2, SampleEncoding::Int16}, true},
      {{48'000, 2, SampleEncoding::Float32}, true},
      {{8'000, 1, SampleEncoding::Float32}, true},
      {{192'000, 8, SampleEncoding::Int16}, true},
      {{48'000, 2, SampleEncoding::Unsupported}, false},  // 24-bit PCM, for one
      {{48'000, 9, SampleEncoding::Float32}, false},
      {{48'000, 0, SampleEncoding::Float32}, false},
      {{7'999, 2, SampleEncoding::Float32}, false},
      {{192'001, 2, SampleEncoding::Float32}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.sample_rate << " Hz " << c.format.channels);
    const auto result = check_mix_format(c.format);
    EXPECT_EQ(result.has_value(), c.accepted);
    if (!result) {
      EXPECT_EQ(result.error().display(), "audio_format_unsupported");
    }
  }
}

}  // namespace
}  // namespace j4::portable
