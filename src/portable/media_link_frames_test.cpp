/*
 * Tests the frame builders and checkers against frames built by hand with frame_of, so the
 * expected kind, name and payload are spelled out directly. The cases cover which side sends audio
 * for each mode, the exact admit payload and the near misses it refuses, and the empty-payload
 * rule for "ready". They also cover a pcm-v1 round trip and the frames read_pcm_frame refuses,
 * with the error text for each.
 */
#include "portable/media_link_frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace j4::portable {
namespace {

using core::mesh::MeshFrame;

// Copies the string byte by byte, embedded NULs included, so std::string(5, '\0') gives a
// five-byte payload.
MeshFrame frame_of(std::uint8_t kind, std::string name, std::string payload) {
  MeshFrame frame;
  frame.kind = kind;
  frame.name = std::move(name);
  frame.payload.assign(payload.begin(), payload.end());
  return frame;
}

TEST(MediaLinkFrames, DirectionFollowsTheConsolesMode) {
  EXPECT_TRUE(link_sends_audio(true, "transmit"));
  EXPECT_FALSE(link_sends_audio(false, "transmit"));
  EXPECT_TRUE(link_sends_audio(false, "receive"));
  EXPECT_FALSE(link_sends_audio(true, "receive"));
  // Any other mode: both sides receive, so nothing is captured.
  EXPECT_FALSE(link_sends_audio(true, "off"));
  EXPECT_FALSE(link_sends_audio(false, "off"));
}

TEST(MediaLinkFrames, AdmitCarriesRequestAndMode) {
  const MeshFrame admit = admit_frame("req-7", "receive");
  // Whole-frame equality checks kind 1, name and payload in one comparison.
  EXPECT_EQ(admit, frame_of(1, "admit", "req-7:receive"));
  EXPECT_TRUE(is_expected_admit(admit, "req-7", "receive"));
}

TEST(MediaLinkFrames, OnlyTheSessionsOwnAdmitIsAccepted) {
  const std::vector<MeshFrame> refused = {
      frame_of(1, "admit", "req-8:receive"),   // another request
      frame_of(1, "admit", "req-7:transmit"),  // another mode
      frame_of(1, "admit", "req-7:receive "),  // trailing blank
      frame_of(1, "admit", "req-7"),           // no mode
      frame_of(1, "admit", ""),
      frame_of(2, "admit", "req-7:receive"),  // another kind
      frame_of(1, "Admit", "req-7:receive"),
      frame_of(1, "ready", "req-7:receive"),
  };
  for (const auto& frame : refused) {
    // The trace shows name and payload together, because several cases share a name.
    SCOPED_TRACE(frame.name + " " + std::string(frame.payload.begin(), frame.payload.end()));
    EXPECT_FALSE(is_expected_admit(frame, "req-7", "receive"));
  }
}

TEST(MediaLinkFrames, ReadyMustBeEmptyKindOne) {
  EXPECT_EQ(ready_frame(), frame_of(1, "ready", ""));
  EXPECT_TRUE(is_ready(ready_frame()));
  EXPECT_FALSE(is_ready(frame_of(1, "ready", "x")));
  EXPECT_FALSE(is_ready(frame_of(0, "ready", "")));
  EXPECT_FALSE(is_ready(frame_of(1, "admit", "")));
}

TEST(MediaLinkFrames, PcmFrameRoundTrips) {
  const PcmPacket block{48'000, 2, {0.5F, -0.5F}};
  const MeshFrame frame = pcm_frame(block);
  EXPECT_EQ(frame.kind, 1);
  EXPECT_EQ(frame.name, "pcm-v1");
  auto read = read_pcm_frame(frame);
  ASSERT_TRUE(read.has_value());
  // The decoded block equals the original exactly: rate, channel count and samples.
  EXPECT_EQ(*read, block);
}

TEST(MediaLinkFrames, RefusesFramesThatAreNotGoodBlocks) {
  struct Case {
    std::string what;
    MeshFrame frame;
    std::string error;
  };
  MeshFrame wrong_kind = pcm_frame(PcmPacket{48'000, 1, {0.0F}});
  // Kind 0 with an otherwise valid block must be refused before the payload is decoded.
  wrong_kind.kind = 0;
  MeshFrame wrong_name = pcm_frame(PcmPacket{48'000, 1, {0.0F}});
  wrong_name.name = "pcm-v2";
  // 16.5 is a value the block validation refuses as too loud.
  MeshFrame loud = pcm_frame(PcmPacket{48'000, 1, {16.5F}});
  const std::vector<Case> cases = {
      {"another kind", wrong_kind, "link_protocol_error"},
      {"another name", wrong_name, "link_protocol_error"},
      {"5 bytes", frame_of(1, "pcm-v1", std::string(5, '\0')), "audio_packet_invalid"},
      {"11 bytes", frame_of(1, "pcm-v1", std::string(11, '\0')), "audio_packet_invalid"},
      {"32778 bytes", frame_of(1, "pcm-v1", std::string(32'778, '\0')), "audio_packet_invalid"},
      {"header only", pcm_frame(PcmPacket{48'000, 1, {}}), "audio_packet_invalid"},
      {"sample too loud", loud, "audio_packet_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = read_pcm_frame(c.frame);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().display(), c.error);
  }
}

}  // namespace
}  // namespace j4::portable
