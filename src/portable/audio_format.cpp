/*
 * Checks a capture stream's mix format against the packet limits of pcm_packet.hpp and gives each
 * sample encoding's width in bytes.
 */
#include "portable/audio_format.hpp"

#include "portable/pcm_packet.hpp"

namespace j4::portable {

core::Status check_mix_format(const MixFormat& format) {
  const bool channels_ok = format.channels >= 1 && format.channels <= kMaxPcmChannels;
  const bool rate_ok =
      format.sample_rate >= kMinPcmSampleRate && format.sample_rate <= kMaxPcmSampleRate;
  if (!channels_ok || !rate_ok || format.encoding == SampleEncoding::Unsupported) {
    return core::fail_code("audio_format_unsupported");
  }
  return {};
}

std::size_t bytes_per_sample(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::Float32:
      return 4;
    case SampleEncoding::Int16:
      return 2;
    case SampleEncoding::Unsupported:
      break;
  }
  // Unsupported leaves the switch and gets 0; with no default case, a new encoding draws the
  // compiler's missing-case warning.
  return 0;
}

}  // namespace j4::portable
