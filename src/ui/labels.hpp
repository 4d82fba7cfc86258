#pragma once
// Text drawn in the theme's text styles and colours: plain labels, the screen
// heading and vertical spacing.

#include <optional>
#include <string_view>

#include "ui/fonts.hpp"
#include "ui/palette.hpp"

namespace j4::ui {

struct LabelStyle {
  TextStyle style = TextStyle::Body;
  std::optional<Color> color;  // the theme's text colour when absent
  bool wrap = false;           // wrap at the right edge of the region
};

// One label; the text is shown as given ("##" has no special meaning here).
void label(std::string_view text, const LabelStyle& style = {});

// A label in `style` that wraps at the right edge of the region.
void wrapped_label(std::string_view text, TextStyle style = TextStyle::Body);

// A screen heading: the title in the heading style and text colour, then, when
// given, the subtitle at 13 points in the muted colour, then 8 points of space.
void screen_header(std::string_view title, std::optional<std::string_view> subtitle = std::nullopt);

// Moves the layout down by `points` beyond the usual item spacing.
void add_space(float points);

}  // namespace j4::ui
