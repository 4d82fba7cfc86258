/*
 * Converts a stored byte to a Tone, rejecting anything above Info.
 */
#include "core/util/tone.hpp"

namespace j4::core {

std::optional<Tone> tone_from_value(std::uint8_t value) {
  if (value > static_cast<std::uint8_t>(Tone::Info)) return std::nullopt;
  return static_cast<Tone>(value);
}

}  // namespace j4::core
