#pragma once
// Helpers for the AI Relay screen's tests through DesktopApp: the headless
// window the whole app draws in, and the typing of a field's whole text.

#include <string_view>

#include "testing/headless_ui.hpp"

namespace j4::app::testing {

// The app draws its own panels and applies the theme itself; the window is
// tall enough for the whole AI Relay screen without scrolling.
inline j4::testing::HeadlessUiOptions relay_screen_window() {
  j4::testing::HeadlessUiOptions options;
  options.host_window = false;
  options.apply_theme = false;
  options.display_size = {980, 1600};
  return options;
}

// Replaces the whole text of the field captioned `label`; false without one.
inline bool replace_field_text(j4::testing::HeadlessUi& ui, std::string_view label,
                               std::string_view text) {
  if (!ui.type_into(label, "")) return false;
  j4::testing::KeyModifiers select_all;
  select_all.ctrl = true;
  ui.press_key(ImGuiKey_A, select_all);
  ui.type_text(text);
  ui.frame();
  return true;
}

}  // namespace j4::app::testing
