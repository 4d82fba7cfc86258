// Audio packets ("pcm-v1"): a payload that decodes encodes back byte for byte,
// the size rule alone decides whether it decodes, and a block read from a frame
// is within the limits and travels in a frame of the same bytes.

#include "portable/pcm_packet.hpp"

#include <cmath>

#include "core/mesh/mesh_frame.hpp"
#include "fuzz_check.hpp"
#include "portable/media_link_frames.hpp"

namespace {

namespace portable = j4::portable;

bool well_sized(std::size_t size) {
  return size >= portable::kPcmHeaderSize && size <= portable::kMaxPcmPayloadSize &&
         (size - portable::kPcmHeaderSize) % 4 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  const auto packet = portable::decode_pcm_packet(payload);
  FUZZ_CHECK(packet.has_value() == well_sized(size));
  if (packet) {
    const auto bytes = portable::encode_pcm_packet(*packet);
    FUZZ_CHECK(bytes.size() == size && std::equal(bytes.begin(), bytes.end(), payload.begin()));
  } else {
    FUZZ_CHECK(packet.error().code_text() == "audio_packet_invalid");
  }

  j4::core::mesh::MeshFrame frame;
  frame.name = std::string(portable::kPcmFrameName);
  frame.payload.assign(payload.begin(), payload.end());
  const auto read = portable::read_pcm_frame(frame);
  FUZZ_CHECK(!read || packet);
  if (read) {
    FUZZ_CHECK(*read == *packet);
    FUZZ_CHECK(portable::validate_pcm_packet(*read).has_value());
    FUZZ_CHECK(read->channels >= 1 && read->channels <= portable::kMaxPcmChannels);
    FUZZ_CHECK(read->samples.size() % read->channels == 0);
    for (float sample : read->samples) FUZZ_CHECK(std::isfinite(sample));
    FUZZ_CHECK(portable::pcm_frame(*read) == frame);
  }
  return 0;
}
