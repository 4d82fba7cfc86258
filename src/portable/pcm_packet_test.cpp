/*
 * Tests for the PCM block's wire form and its limits. The wire tests check one encoding against
 * fixed bytes, a round trip through encode and decode, and decoding of fixed bytes. They also
 * check that decoding accepts only payload lengths from the header alone up to the largest block
 * with whole samples. The validation test walks a table of packets across each limit, in and out,
 * and expects the same error code on every refusal. Decoding and validation are tested apart,
 * because decode_pcm_packet leaves the values to validate_pcm_packet.
 */
#include "portable/pcm_packet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace j4::portable {
namespace {

// Builds a packet field by field in declaration order, moving the sample vector in so that large
// test vectors are not copied twice.
PcmPacket packet_of(std::uint32_t rate, std::uint16_t channels, std::vector<float> samples) {
  return PcmPacket{rate, channels, std::move(samples)};
}

TEST(PcmPacketWire, EncodesLittleEndianHeaderThenSamples) {
  const auto bytes = encode_pcm_packet(packet_of(48'000, 2, {1.0F, -0.5F}));
  const std::vector<std::uint8_t> expected = {
      0x80, 0xBB, 0x00, 0x00,  // 48000
      0x02, 0x00,              // 2 channels
      0x00, 0x00, 0x80, 0x3F,  // 1.0
      0x00, 0x00, 0x00, 0xBF,  // -0.5
  };
  EXPECT_EQ(bytes, expected);
}

// Six samples in three channels make two whole frames. The values include the ±16 bound, a
// negative zero and a small fraction, and must all come back equal after encoding then decoding.
TEST(PcmPacketWire, DecodesWhatItEncodes) {
  const PcmPacket original = packet_of(44'100, 3, {0.25F, -1.0F, 16.0F, 0.0F, -0.0F, 1e-7F});
  auto decoded = decode_pcm_packet(encode_pcm_packet(original));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, original);
}

// Decodes bytes written out by hand rather than produced by the encoder. A mistake made the same
// way in both encode and decode would pass the round trip but fail here.
TEST(PcmPacketWire, DecodesGoldenBytes) {
  const std::vector<std::uint8_t> bytes = {0x40, 0x1F, 0x00, 0x00, 0x01,
                                           0x00, 0x00, 0x00, 0xC0, 0x3F};
  auto decoded = decode_pcm_packet(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, packet_of(8'000, 1, {1.5F}));
}

TEST(PcmPacketWire, RefusesPayloadsOfTheWrongLength) {
  // The largest payload is 6 + 4 × 8192 = 32774 bytes. Sizes 0 and 5 are shorter than the header.
  // 11 leaves 5 bytes after the header, not whole samples. 32778 holds whole samples but one more
  // than the limit. 32775 is one byte over the limit.
  for (std::size_t size : {0, 5, 11, 32'778, 32'775}) {
    SCOPED_TRACE(size);
    auto decoded = decode_pcm_packet(std::vector<std::uint8_t>(size, 0));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().display(), "audio_packet_invalid");
  }
}

TEST(PcmPacketWire, TheLargestAndSmallestLengthsDecode) {
  auto largest = decode_pcm_packet(std::vector<std::uint8_t>(32'774, 0));
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->samples.size(), 8'192U);
  // Six bytes are a header without samples: decoded, then refused by validation.
  auto empty = decode_pcm_packet(std::vector<std::uint8_t>{0x80, 0xBB, 0, 0, 2, 0});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->samples.empty());
  EXPECT_FALSE(validate_pcm_packet(*empty).has_value());
}

// One row of the table: a label for the failure trace, the packet, and whether validation must
// accept it.
struct ValidationCase {
  std::string name;
  PcmPacket packet;
  bool valid;
};

TEST(PcmPacketValidation, AppliesTheLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 8192 samples in 3 channels is refused because 8192 is not a multiple of 3. 8190 = 3 × 2730 is
  // accepted, the largest whole-frame count at or under the cap for three channels.
  const std::vector<ValidationCase> cases = {
      {"ordinary stereo", packet_of(48'000, 2, {0.1F, -0.1F}), true},
      {"lowest rate", packet_of(8'000, 1, {0.0F}), true},
      {"highest rate", packet_of(192'000, 1, {0.0F}), true},
      {"rate below", packet_of(7'999, 1, {0.0F}), false},
      {"rate above", packet_of(192'001, 1, {0.0F}), false},
      {"no channels", packet_of(48'000, 0, {0.0F}), false},
      {"eight channels", packet_of(48'000, 8, std::vector<float>(8, 0.0F)), true},
      {"nine channels", packet_of(48'000, 9, std::vector<float>(9, 0.0F)), false},
      {"no samples", packet_of(48'000, 1, {}), false},
      {"8192 samples", packet_of(48'000, 2, std::vector<float>(8'192, 0.0F)), true},
      {"8193 samples", packet_of(48'000, 1, std::vector<float>(8'193, 0.0F)), false},
      {"8192 samples in 3 channels", packet_of(48'000, 3, std::vector<float>(8'192, 0.0F)), false},
      {"8190 samples in 3 channels", packet_of(48'000, 3, std::vector<float>(8'190, 0.0F)), true},
      {"partial frame", packet_of(48'000, 2, {0.0F, 0.0F, 0.0F}), false},
      {"sample of 16", packet_of(48'000, 1, {16.0F}), true},
      {"sample of -16", packet_of(48'000, 1, {-16.0F}), true},
      {"sample of 16.5", packet_of(48'000, 1, {16.5F}), false},
      {"NaN", packet_of(48'000, 2, {0.0F, nan}), false},
      {"infinity", packet_of(48'000, 1, {-inf}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = validate_pcm_packet(c.packet);
    EXPECT_EQ(result.has_value(), c.valid);
    if (!result) {
      EXPECT_EQ(result.error().display(), "audio_packet_invalid");
    }
  }
}

}  // namespace
}  // namespace j4::portable
