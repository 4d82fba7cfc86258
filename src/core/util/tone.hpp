#pragma once
// Colour roles in which screens show state. The subsystems describe what a
// screen shows in these roles; the toolkit (ui/tone.hpp) maps them to colours.

#include <cstdint>
#include <optional>

namespace j4::core {

// Stored as an unsigned 8-bit value; chips take Neutral to Danger, cards and
// the status line take all six.
enum class Tone : std::uint8_t {
  Neutral = 0,
  Accent = 1,
  Success = 2,
  Warning = 3,
  Danger = 4,
  Info = 5,
};

// The tone of a stored value; nothing for a value above 5.
std::optional<Tone> tone_from_value(std::uint8_t value);

}  // namespace j4::core
