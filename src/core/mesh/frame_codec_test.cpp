/*
 * Tests the frame codec: exact wire bytes for sample frames and their round trip, the big-endian
 * length, and the size and kind limits on both sides. It also covers UTF-8 checks on names,
 * decoder errors that come early and repeat, and a decoder fed in pieces, one byte at a time or in
 * uneven chunks across many frames.
 */
#include "core/mesh/frame_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace j4::core::mesh {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Defaults to kLinkFrameKind, which the encoding cases show going on the wire as 2.
MeshFrame frame(std::string name, Bytes payload, MeshFrameKind kind = kLinkFrameKind) {
  return MeshFrame{kind, std::move(name), std::move(payload)};
}

Bytes encoded(const MeshFrame& f) {
  auto bytes = encode_frame(f);
  // A failed encoding is reported here and yields no bytes, so the caller's comparisons fail
  // instead of the test stopping.
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : Bytes{};
}

// Feeds everything at once and returns what the decoder reports first.
std::expected<std::optional<MeshFrame>, MeshErrorCode> decode(const Bytes& bytes) {
  FrameDecoder decoder;
  decoder.feed(bytes);
  return decoder.next();
}

TEST(FrameCodec, EncodesTheWireLayout) {
  const struct {
    const char* what;
    MeshFrame frame;
    Bytes wire;
  } cases[] = {
      {"empty frame", frame("", {}), {'J', '4', 1, 2, 0, 0, 0, 0, 0}},
      {"ready", frame("ready", {}), {'J', '4', 1, 2, 5, 'r', 'e', 'a', 'd', 'y', 0, 0, 0, 0}},
      {"admit with payload",
       frame("admit", bytes_of("r1:receive")),
       {'J', '4', 1,   2,   5,   'a', 'd', 'm', 'i', 't', 0,   0,
        0,   10,  'r', '1', ':', 'r', 'e', 'c', 'e', 'i', 'v', 'e'}},
      {"kind 0", frame("", {7}, 0), {'J', '4', 1, 1, 0, 0, 0, 0, 1, 7}},
      {"kind 5", frame("x", {}, 5), {'J', '4', 1, 6, 1, 'x', 0, 0, 0, 0}},
  };
  // Each case is checked both ways. For "admit with payload", 9 + 5 + 10 gives 24 bytes, with
  // length bytes 0 0 0 10.
  for (const auto& c : cases) {
    EXPECT_EQ(encoded(c.frame), c.wire) << c.what;
    const auto back = decode(c.wire);
    ASSERT_TRUE(back && *back) << c.what;
    EXPECT_EQ(**back, c.frame) << c.what;
  }
}

TEST(FrameCodec, PayloadLengthIsBigEndian) {
  // With an empty name the length field is bytes 5 to 8, and the frame is 9 + 0x010203 bytes long.
  const Bytes wire = encoded(frame("", Bytes(0x010203, 0xAB)));
  ASSERT_EQ(wire.size(), 9u + 0x010203);
  EXPECT_EQ(Bytes(wire.begin() + 5, wire.begin() + 9), (Bytes{0x00, 0x01, 0x02, 0x03}));
}

TEST(FrameCodec, SizeLimits) {
  // Both fields at their limits at once still encode and decode.
  const MeshFrame largest = frame(std::string(255, 'n'), Bytes(kMaxFramePayloadSize, 0x5A));
  const Bytes wire = encoded(largest);
  EXPECT_EQ(wire.size(), 9u + 255 + kMaxFramePayloadSize);
  const auto back = decode(wire);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, largest);

  EXPECT_EQ(encode_frame(frame("", Bytes(kMaxFramePayloadSize + 1))).error(),
            MeshErrorCode::PayloadTooLarge);
  EXPECT_EQ(encode_frame(frame(std::string(256, 'n'), {})).error(),
            MeshErrorCode::LinkProtocolError);
  // The payload is checked before the name.
  EXPECT_EQ(encode_frame(frame(std::string(256, 'n'), Bytes(kMaxFramePayloadSize + 1))).error(),
            MeshErrorCode::PayloadTooLarge);
  // Kind 5 encodes and kind 6 does not, so 6 is the first kind above kMaxMeshFrameKind.
  EXPECT_EQ(encode_frame(frame("", {}, 6)).error(), MeshErrorCode::LinkProtocolError);
  EXPECT_EQ(encode_frame(frame("", {}, 255)).error(), MeshErrorCode::LinkProtocolError);
}

TEST(FrameCodec, RefusesToEncodeANameTheDecoderWouldRefuse) {
  // None of these byte strings is valid UTF-8, so encoding refuses every one; the check after the
  // loop shows that a valid multi-byte name passes.
  for (const char* name : {"\xC3\x28", "\xED\xA0\x80", "ready\xFF", "\xC0\xAF"}) {
    const auto bytes = encode_frame(frame(name, {}));
    ASSERT_FALSE(bytes) << "a name that is not UTF-8 was encoded";
    EXPECT_EQ(bytes.error(), MeshErrorCode::LinkProtocolError);
  }
  EXPECT_TRUE(encode_frame(frame("caf\xC3\xA9", {})));
}

TEST(FrameDecoder, RefusesBadHeadersAsSoonAsNineBytesAreBuffered) {
  const struct {
    const char* what;
    Bytes head;
    MeshErrorCode code;
  } cases[] = {
      {"wrong magic", {'J', '5', 1, 2, 0, 0, 0, 0, 0}, MeshErrorCode::LinkProtocolError},
      {"lower-case magic", {'j', '4', 1, 2, 0, 0, 0, 0, 0}, MeshErrorCode::LinkProtocolError},
      {"version 0", {'J', '4', 0, 2, 0, 0, 0, 0, 0}, MeshErrorCode::LinkProtocolError},
      {"version 2", {'J', '4', 2, 2, 0, 0, 0, 0, 0}, MeshErrorCode::LinkProtocolError},
      {"wire kind 0", {'J', '4', 1, 0, 0, 0, 0, 0, 0}, MeshErrorCode::LinkProtocolError},
      {"wire kind 7", {'J', '4', 1, 7, 0, 0, 0, 0, 0}, MeshErrorCode::LinkProtocolError},
      // The name is not complete yet: the fixed fields alone decide.
      {"wire kind 7, long name",
       {'J', '4', 1, 7, 200, 0, 0, 0, 0},
       MeshErrorCode::LinkProtocolError},
      {"payload one over the limit",
       {'J', '4', 1, 2, 0, 0x00, 0x04, 0x00, 0x01},
       MeshErrorCode::PayloadTooLarge},
      {"payload length 0xFFFFFFFF",
       {'J', '4', 1, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       MeshErrorCode::PayloadTooLarge},
      {"name not UTF-8",
       {'J', '4', 1, 2, 2, 0xC3, 0x28, 0, 0, 0, 0},
       MeshErrorCode::LinkProtocolError},
      {"name with a surrogate",
       {'J', '4', 1, 2, 3, 0xED, 0xA0, 0x80, 0, 0, 0, 0},
       MeshErrorCode::LinkProtocolError},
  };
  for (const auto& c : cases) {
    FrameDecoder decoder;
    // Eight bytes are one short of the fixed fields, so the decoder must ask for more rather than
    // judge a partial header.
    decoder.feed(std::span(c.head).first(8));
    const auto early = decoder.next();
    ASSERT_TRUE(early) << c.what;
    EXPECT_FALSE(*early) << c.what;
    // The rest completes the head; the two name cases also carry their full name and length field,
    // so the UTF-8 check can run.
    decoder.feed(std::span(c.head).subspan(8));
    const auto result = decoder.next();
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.code) << c.what;
    // The error sticks: the stream cannot be resynchronised.
    EXPECT_FALSE(decoder.next()) << c.what;
  }
}

TEST(FrameDecoder, AcceptsAValidMultiByteName) {
  const MeshFrame f = frame("\xC3\xA1udio", {1, 2});
  const auto back = decode(encoded(f));
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->name, "\xC3\xA1udio");
}

TEST(FrameDecoder, ReturnsFramesOneByOneAndKeepsWhatFollows) {
  const MeshFrame first = frame("admit", bytes_of("req:send"));
  const MeshFrame second = frame("ready", {});
  Bytes stream = encoded(first);
  const Bytes tail = encoded(second);
  stream.insert(stream.end(), tail.begin(), tail.end());
  stream.insert(stream.end(), {'J', '4', 1});  // the start of a third frame

  FrameDecoder decoder;
  decoder.feed(stream);
  auto got = decoder.next();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, first);
  got = decoder.next();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, second);
  // Only the three bytes that start the third frame remain after two frames are taken.
  EXPECT_EQ(decoder.buffered(), 3u);
  got = decoder.next();
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  // Too few bytes to judge a header, so they stay buffered untouched.
  EXPECT_EQ(decoder.buffered(), 3u);
}

TEST(FrameDecoder, AssemblesAFrameFedOneByteAtATime) {
  // The name "pcm-v1" (6 bytes) and 1000 payload bytes give a 1015-byte frame.
  const MeshFrame f = frame("pcm-v1", Bytes(1000, 0x11));
  const Bytes wire = encoded(f);
  FrameDecoder decoder;
  // Every prefix up to one byte short must yield nothing and never an error.
  for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
    decoder.feed(std::span(wire).subspan(i, 1));
    const auto got = decoder.next();
    ASSERT_TRUE(got) << "after byte " << i;
    ASSERT_FALSE(*got) << "after byte " << i;
  }
  decoder.feed(std::span(wire).last(1));
  const auto got = decoder.next();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, f);
  // The whole buffer is cleared once the last frame is taken.
  EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(FrameDecoder, ManySmallFramesInterleavedWithFeeds) {
  FrameDecoder decoder;
  Bytes stream;
  // Frames are 10 to 16 bytes long (name "f" and i % 7 payload bytes of value i), so the 13-byte
  // chunks end inside frames at shifting points.
  for (int i = 0; i < 300; ++i) {
    const Bytes one =
        encoded(frame("f", Bytes(static_cast<std::size_t>(i % 7), static_cast<std::uint8_t>(i))));
    stream.insert(stream.end(), one.begin(), one.end());
  }
  int received = 0;
  for (std::size_t pos = 0; pos < stream.size(); pos += 13) {
    // The last chunk is shorter when the stream length is not a multiple of 13.
    decoder.feed(std::span(stream).subspan(pos, std::min<std::size_t>(13, stream.size() - pos)));
    while (true) {
      auto got = decoder.next();
      ASSERT_TRUE(got);
      if (!*got) break;
      // Frames arrive in order, so the running count predicts each payload; the byte value wraps
      // through the uint8_t cast.
      EXPECT_EQ((*got)->payload,
                Bytes(static_cast<std::size_t>(received % 7), static_cast<std::uint8_t>(received)));
      ++received;
    }
  }
  EXPECT_EQ(received, 300);
  EXPECT_EQ(decoder.buffered(), 0u);
}

}  // namespace
}  // namespace j4::core::mesh
