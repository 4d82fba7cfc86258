#pragma once
// Drawing the status line.

#include "app/status_line.hpp"

namespace j4::app {

// The dismiss button's label: the multiplication-sign cross U+2715.
inline constexpr const char* kDismissLabel = "\u2715";

// Nothing without text; otherwise one row with a card in the line's tone and
// a dismiss button that removes the text, then 8 points of space.
void draw_status_line(StatusLine& line);

// The Account screen's form of it: nothing without text; otherwise a card in
// the line's tone, without a dismiss button, then 8 points of space.
void draw_status_card(const StatusLine& line);

}  // namespace j4::app
