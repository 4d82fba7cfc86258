#pragma once
// Colour roles in which screens show state, and the chip and card colours of
// each role.

#include <cstdint>
#include <optional>

#include "ui/palette.hpp"

namespace j4::ui {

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

struct ToneColors {
  Color text;  // for a card also its border
  Color fill;
};

// Chip colours; nothing for Info and for values outside the enumeration,
// which a chip does not accept.
std::optional<ToneColors> chip_colors(const ThemePalette& palette, Tone tone);
// Card colours; nothing for a value outside the enumeration.
std::optional<ToneColors> card_colors(const ThemePalette& palette, Tone tone);

}  // namespace j4::ui
