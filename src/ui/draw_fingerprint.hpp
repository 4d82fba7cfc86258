#pragma once
// A fingerprint of what a frame draws, so that the window host can leave the
// screen as it is when a frame would draw exactly what is already shown.
// Rasterising is by far the dearest part of a frame on a software renderer,
// and most frames of an idle window redraw the same picture.

#include <array>
#include <cstdint>

struct ImDrawData;

namespace j4::ui {

// A hash of the draw lists (vertices, indices, commands with their clip
// rectangles and textures), the display geometry and the clear colour.
std::uint64_t draw_fingerprint(const ImDrawData& data, const std::array<float, 4>& clear_color);

}  // namespace j4::ui
