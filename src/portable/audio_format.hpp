#pragma once
// The formats the audio threads work in, and the checks on them.

#include <cstdint>

#include "core/util/error.hpp"

namespace j4::portable {

// How the samples of a captured packet are stored.
enum class SampleEncoding {
  Float32,      // 32-bit IEEE float, little-endian
  Int16,        // 16-bit signed PCM, little-endian
  Unsupported,  // anything else the sound system reports
};

// The format a capture stream delivers ("mix format"): the device's rate and
// channel count, in the encoding the backend records (float for PulseAudio).
struct MixFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleEncoding encoding = SampleEncoding::Unsupported;
  friend bool operator==(const MixFormat&, const MixFormat&) = default;
};

// Capture accepts 1 to 8 channels, 8000 to 192000 Hz, and float or 16-bit PCM.
// Error "audio_format_unsupported" otherwise.
core::Status check_mix_format(const MixFormat& format);

// Bytes one sample takes in `encoding`; 0 for Unsupported.
std::size_t bytes_per_sample(SampleEncoding encoding);

}  // namespace j4::portable
