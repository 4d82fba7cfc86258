/*
 * Draws one selectable button per screen on a single row and reports which one was clicked.
 */
#include "app/nav_bar.hpp"

#include <imgui.h>

#include "ui/controls.hpp"

namespace j4::app {

std::optional<Screen> draw_nav_bar(Screen current) {
  std::optional<Screen> clicked;
  bool first = true;
  for (const Screen screen : kScreens) {
    if (!first) ImGui::SameLine();
    first = false;
    // The screen index scopes the button's ID.
    ImGui::PushID(static_cast<int>(screen));
    if (ui::selectable_button(nav_label(screen), screen == current)) clicked = screen;
    ImGui::PopID();
  }
  return clicked;
}

}  // namespace j4::app
