#pragma once
// Small drawing helpers shared by the theme's widgets (not for screens).

#include <imgui.h>

#include <string_view>

#include "ui/palette.hpp"
#include "ui/style.hpp"

namespace j4::ui::detail {

// The colour as the current draw calls take it, faded by the style's alpha
// (which BeginDisabled lowers).
ImU32 draw_color(Color color);

// A filled rounded box with an optional border drawn inside its edge.
void draw_box(ImDrawList* list, const ImVec2& min, const ImVec2& max, Color fill,
              const Stroke& border, float rounding);

// The part of an ImGui label that is shown: everything before "##".
std::string_view visible_text(std::string_view label);

}  // namespace j4::ui::detail
