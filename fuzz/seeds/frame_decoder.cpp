// Seeds of the frame_decoder target at the 256 KiB bound of a frame's
// payload. As a stream: a frame whose payload is exactly kMaxFramePayloadSize
// bytes, followed by the start of another, and a frame head that announces one
// byte more (refused before its payload comes). As a frame to encode (payload
// from the input's front, name length and kind from its end): payloads of
// exactly the bound and of one byte more.

#include "core/mesh/frame_codec.hpp"
#include "seeds/seed_files.hpp"

namespace {

namespace mesh = j4::core::mesh;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

std::vector<std::uint8_t> payload_of(std::size_t size) {
  std::vector<std::uint8_t> payload(size);
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  return payload;
}

std::string encoded(const mesh::MeshFrame& frame) {
  const auto bytes = mesh::encode_frame(frame);
  seed_check(bytes.has_value(), "a frame at the bound does not encode");
  return {bytes->begin(), bytes->end()};
}

Seed stream_at_bound() {
  const std::string whole =
      encoded({mesh::kLinkFrameKind, "pcm-v1", payload_of(mesh::kMaxFramePayloadSize)});
  const std::string next = encoded({mesh::kLinkFrameKind, "ping", payload_of(16)});
  return {"stream_at_bound", whole + next.substr(0, 12)};
}

// A head announcing one byte past the bound, built as encode_frame would.
Seed stream_past_bound() {
  std::string head = encoded({mesh::kLinkFrameKind, "pcm-v1", {}});
  const std::uint32_t length = mesh::kMaxFramePayloadSize + 1;
  seed_check(head.size() >= 4, "a frame head is shorter than its length");
  for (int i = 0; i < 4; ++i) {
    head[head.size() - 4 + i] = static_cast<char>(length >> (8 * (3 - i)));
  }
  return {"stream_past_bound", head + "more"};
}

// check_encode's input: the payload, then a name length of 0 (two bytes) and
// the kind, read from the end.
Seed to_encode(const char* name, std::size_t payload) {
  const std::vector<std::uint8_t> bytes = payload_of(payload);
  std::string input(bytes.begin(), bytes.end());
  input += std::string("\0\0", 2);
  input += static_cast<char>(mesh::kLinkFrameKind);
  return {name, std::move(input)};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kBound = mesh::kMaxFramePayloadSize;
  return j4::fuzz::write_seeds(
      argc, argv,
      {stream_at_bound(), stream_past_bound(), to_encode("encode_at_bound", kBound),
       to_encode("encode_past_bound", kBound + 1)});
}
