#pragma once
// The chip and card colours of each tone in which screens show state.

#include <optional>

#include "core/util/tone.hpp"
#include "ui/palette.hpp"

namespace j4::ui {

// The screens and the toolkit name the tones as their own.
using core::Tone;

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
