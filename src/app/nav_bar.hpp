#pragma once
// The navigation row of the top panel.

#include <optional>

#include "app/screen.hpp"

namespace j4::app {

// Draws the seven selectable buttons in screen order, the one of `current`
// selected. Returns the screen whose button was clicked this frame (also when
// it is the current one), or nothing.
std::optional<Screen> draw_nav_bar(Screen current);

}  // namespace j4::app
