#pragma once
// Framed content: the pill-shaped chip, the toned card and the plain surface
// card that screens draw their sections in.

#include <cstddef>
#include <functional>
#include <string_view>

#include "ui/palette.hpp"
#include "ui/style.hpp"
#include "ui/tone.hpp"

namespace j4::ui {

struct FrameStyle {
  Color fill;
  Stroke stroke;  // width 0: no stroke
  float inner_margin = 0;
  float rounding = 0;
  friend constexpr bool operator==(const FrameStyle&, const FrameStyle&) = default;
};

// Chip: no stroke, margin 4, the tone's chip fill, fully rounded. A tone that a
// chip does not accept (info) is drawn as neutral.
FrameStyle chip_frame_style(const ThemePalette& palette, Tone tone);
// Card: 1.0 stroke in the tone's text colour, margin 12, the tone's card fill,
// corner radius 10. An unknown tone is drawn as neutral.
FrameStyle card_frame_style(const ThemePalette& palette, Tone tone);
// Surface card: 1.0 stroke in the border colour, margin 16, surface fill,
// corner radius 14.
FrameStyle surface_frame_style(const ThemePalette& palette);

enum class FrameWidth : std::uint8_t {
  Fit,   // as wide as the content
  Fill,  // the full width available
};

// Draws `content` inside a frame; the frame is laid out as one item. Content
// that asks for the full width (text wrapping, fields) stays inside the frame.
void framed(const FrameStyle& style, FrameWidth width, const std::function<void()>& content);

// A chip with `text` at 11 points in the tone's chip colours (tones 0 to 4).
void tone_frame(Tone tone, std::string_view text);
// A card with `text` at the body size in the tone's card colours, wrapped at
// the region's edge (tones 0 to 5). With `max_lines`, the text is cut to that
// many lines (text_lines.hpp): for texts from outside, of any length.
void tone_card(Tone tone, std::string_view text);
void tone_card(Tone tone, std::string_view text, std::size_t max_lines);
// The plain card frame of the palette in effect around the caller's content.
void surface_frame(const std::function<void()>& content, FrameWidth width = FrameWidth::Fit);

}  // namespace j4::ui
