// Seeds of the pcm_packet target at the bound of an audio packet: a block of
// kMaxPcmSamples samples, which makes a payload of exactly kMaxPcmPayloadSize
// bytes, and the same block with one more sample.

#include "portable/pcm_packet.hpp"

#include <cmath>

#include "seeds/seed_files.hpp"

namespace {

namespace portable = j4::portable;
using j4::fuzz::Seed;
using j4::fuzz::seed_check;

// A tone at 48 kHz of `samples` samples, in its wire form.
Seed block(const char* name, std::size_t samples, std::size_t size) {
  portable::PcmPacket packet{.sample_rate = 48'000, .channels = 1, .samples = {}};
  for (std::size_t i = 0; i < samples; ++i) {
    packet.samples.push_back(0.5F * std::sin(static_cast<float>(i) * 0.05F));
  }
  const std::vector<std::uint8_t> bytes = portable::encode_pcm_packet(packet);
  seed_check(bytes.size() == size, "the block's wire form is not of the size asked for");
  return {name, std::string(bytes.begin(), bytes.end())};
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kSamples = portable::kMaxPcmSamples;
  constexpr std::size_t kBound = portable::kMaxPcmPayloadSize;
  return j4::fuzz::write_seeds(argc, argv,
                               {block("block_at_bound", kSamples, kBound),
                                block("block_past_bound", kSamples + 1, kBound + 4)});
}
