// Mesh frames: a byte stream decoded whole and in pieces gives the same frames
// and the same error; every decoded frame encodes back to its own bytes; a
// frame built from the input that encodes decodes back to itself.

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <vector>

#include "core/mesh/frame_codec.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"

namespace {

using j4::core::mesh::FrameDecoder;
using j4::core::mesh::MeshErrorCode;
using j4::core::mesh::MeshFrame;

struct Decoded {
  std::vector<MeshFrame> frames;
  std::optional<MeshErrorCode> error;
  std::size_t buffered = 0;
};

// Takes every frame the decoder has ready; false once it reports an error.
bool drain(FrameDecoder& decoder, Decoded& out) {
  for (;;) {
    auto next = decoder.next();
    if (!next) {
      out.error = next.error();
      // The error sticks.
      auto again = decoder.next();
      FUZZ_CHECK(!again && again.error() == next.error());
      return false;
    }
    if (!*next) return true;
    out.frames.push_back(std::move(**next));
  }
}

Decoded decode_whole(std::span<const std::uint8_t> stream) {
  Decoded out;
  FrameDecoder decoder;
  decoder.feed(stream);
  drain(decoder, out);
  out.buffered = decoder.buffered();
  return out;
}

Decoded decode_in_pieces(std::span<const std::uint8_t> stream) {
  Decoded out;
  FrameDecoder decoder;
  std::size_t offset = 0;
  for (std::size_t piece : j4::fuzz::split_points(stream)) {
    decoder.feed(stream.subspan(offset, piece));
    offset += piece;
    if (!drain(decoder, out)) break;
  }
  out.buffered = decoder.buffered();
  return out;
}

void check_stream(std::span<const std::uint8_t> stream) {
  const Decoded whole = decode_whole(stream);
  const Decoded pieces = decode_in_pieces(stream);
  FUZZ_CHECK(whole.frames == pieces.frames);
  FUZZ_CHECK(whole.error == pieces.error);
  if (!whole.error) FUZZ_CHECK(whole.buffered == pieces.buffered);

  std::size_t offset = 0;
  for (const MeshFrame& frame : whole.frames) {
    const auto bytes = j4::core::mesh::encode_frame(frame);
    FUZZ_CHECK(bytes.has_value());
    FUZZ_CHECK(offset + bytes->size() <= stream.size());
    FUZZ_CHECK(std::equal(bytes->begin(), bytes->end(), stream.begin() + offset));
    offset += bytes->size();
  }
  if (!whole.error) FUZZ_CHECK(offset + whole.buffered == stream.size());
}

// A frame made of the input's bytes (kind and name length from its end, the
// name from its front, the payload from the rest).
void check_encode(std::span<const std::uint8_t> input) {
  FuzzedDataProvider data(input.data(), input.size());
  MeshFrame frame;
  frame.kind = data.ConsumeIntegral<std::uint8_t>();
  frame.name = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 300));
  frame.payload = data.ConsumeRemainingBytes<std::uint8_t>();

  const auto bytes = j4::core::mesh::encode_frame(frame);
  const bool fits = frame.payload.size() <= j4::core::mesh::kMaxFramePayloadSize;
  const bool valid = fits && frame.kind <= j4::core::mesh::kMaxMeshFrameKind &&
                     frame.name.size() <= j4::core::mesh::kMaxFrameNameSize &&
                     j4::core::is_valid_utf8(frame.name);
  FUZZ_CHECK(bytes.has_value() == valid);
  if (!bytes) {
    FUZZ_CHECK(bytes.error() ==
               (fits ? MeshErrorCode::LinkProtocolError : MeshErrorCode::PayloadTooLarge));
    return;
  }
  const Decoded back = decode_whole(*bytes);
  FUZZ_CHECK(!back.error);
  FUZZ_CHECK(back.frames.size() == 1 && back.frames.front() == frame);
  FUZZ_CHECK(back.buffered == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_stream(input);
  check_encode(input);
  return 0;
}
