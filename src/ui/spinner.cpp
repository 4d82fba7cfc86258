/*
 * Draws an animated busy ring as one ImGui item: the dot picked from the clock uses the accent
 * colour and the others use the border colour.
 */
#include "ui/spinner.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/palette.hpp"
#include "ui/theme_mode.hpp"
#include "ui/widget_observer.hpp"

namespace j4::ui {
namespace {

constexpr int kDots = 8;
constexpr double kStepSeconds = 0.5;

}  // namespace

void spinner(float radius) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  // The dot radius is a quarter of the ring radius, but never less than 1.5. The default 9 gives
  // 2.25, so the box is 2*(9+2.25)=22.5 points square and whole dots fit inside it.
  const float dot = std::max(radius / 4.0f, 1.5f);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size{2 * (radius + dot), 2 * (radius + dot)};
  const ImRect bb(pos, {pos.x + size.x, pos.y + size.y});
  // Space is reserved before ItemAdd so that layout still moves on when the item is clipped and
  // nothing is drawn.
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, 0)) return;

  const ThemePalette& palette = current_palette();
  const ImU32 lit = ImGui::GetColorU32(to_imvec4(palette[Role::Accent]));
  const ImU32 dim = ImGui::GetColorU32(to_imvec4(palette[Role::Border]));
  // Elapsed time is counted in half-second steps and wrapped to a dot index. At 3.2 s, 3.2/0.5 =
  // 6.4 truncates to 6, and 6 % 8 = 6.
  const int current = static_cast<int>(ImGui::GetTime() / kStepSeconds) % kDots;
  const ImVec2 centre = bb.GetCenter();
  for (int i = 0; i < kDots; ++i) {
    // Dots sit 45 degrees apart, with dot 0 to the right of centre. Because y grows downward, the
    // lit dot moves clockwise.
    const double angle = 2 * std::numbers::pi * i / kDots;
    const ImVec2 at{centre.x + radius * static_cast<float>(std::cos(angle)),
                    centre.y + radius * static_cast<float>(std::sin(angle))};
    window->DrawList->AddCircleFilled(at, dot, i == current ? lit : dim);
  }
  report_last_item(ItemKind::Spinner, "");
}

}  // namespace j4::ui
