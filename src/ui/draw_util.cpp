/*
 * Draws the boxes and strips the labels of the theme's own widgets.
 */
#include "ui/draw_util.hpp"

namespace j4::ui::detail {

ImU32 draw_color(Color color) { return ImGui::GetColorU32(to_imvec4(color)); }

void draw_box(ImDrawList* list, const ImVec2& min, const ImVec2& max, Color fill,
              const Stroke& border, float rounding) {
  // A fully transparent fill is skipped; the border is drawn only when it has both width and
  // colour.
  if (fill.a != 0) list->AddRectFilled(min, max, draw_color(fill), rounding);
  if (border.width > 0 && border.color.a != 0) {
    // ImGui centres strokes on the path; keep the stroke inside the box.
    const float half = border.width * 0.5f;
    list->AddRect({min.x + half, min.y + half}, {max.x - half, max.y - half},
                  draw_color(border.color), rounding, 0, border.width);
  }
}

std::string_view visible_text(std::string_view label) {
  // Only the first "##" counts: "Save##a##b" shows "Save".
  const auto hidden = label.find("##");
  return hidden == std::string_view::npos ? label : label.substr(0, hidden);
}

}  // namespace j4::ui::detail
