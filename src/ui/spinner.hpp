#pragma once
// A busy indicator: a ring of dots, one of them lit, the lit one moving on by
// one every half second. It asks for no frames of its own: the window's
// regular repaint moves it, so a waiting screen stays idle between frames.

namespace j4::ui {

// Draws the spinner as one item, `radius` points from its centre to the dots.
void spinner(float radius = 9.0f);

}  // namespace j4::ui
