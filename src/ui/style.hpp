#pragma once
// The per-frame style: the theme's values as a plain table (ThemeStyle), its
// mapping onto the toolkit's ImGuiStyle, and apply_theme, which installs it.

#include <imgui.h>

#include <cstdint>

#include "ui/palette.hpp"
#include "ui/theme_mode.hpp"

namespace j4::ui {

struct Stroke {
  float width = 0;
  Color color;
  friend constexpr bool operator==(const Stroke&, const Stroke&) = default;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
  Color fill;
  Color weak_fill;  // always equal to fill in this theme
  Stroke border;
  Stroke text;  // text and icon colour
  float rounding = 0;
  float expansion = 0;  // widgets never grow when hovered or pressed
  friend constexpr bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

enum class WidgetState : std::uint8_t { NonInteractive, Inactive, Hovered, Active, Open };

// The state a control is drawn in: disabled controls are non-interactive; a
// press counts only while the pointer is still over the control.
WidgetState widget_state(bool enabled, bool hovered, bool held, bool open = false);

struct ThemeStyle {
  Color text;
  Color hyperlink;
  Color faint_bg;    // striped rows
  Color extreme_bg;  // behind text fields and scroll areas
  Color warn_text;
  Color error_text;
  Color panel_fill;
  Color window_fill;
  Stroke window_stroke;
  float window_rounding = 0;
  Color selection_fill;
  Stroke selection_stroke;
  WidgetVisuals noninteractive, inactive, hovered, active, open;

  ImVec2 item_spacing;
  ImVec2 button_padding;
  float min_interact_height = 0;  // buttons and fields are at least this high
  float menu_margin = 0;          // inner margin of menus and pop-ups

  const WidgetVisuals& widget(WidgetState state) const;
};

// The theme's values for a palette.
ThemeStyle theme_style(const ThemePalette& palette);
// The theme's values for the palette in effect now.
const ThemeStyle& current_theme_style();

// The toolkit style for `theme`: sizes copied from `current` with the theme's
// values set; colours the theme does not set take the toolkit's own light or
// dark defaults, so nothing of the other theme lingers.
ImGuiStyle imgui_style(const ImGuiStyle& current, const ThemeStyle& style, Theme theme);

// Installs the style of the theme in effect into the current ImGui context.
// Run at the start of every drawing step, before any panel is drawn.
void apply_theme();

}  // namespace j4::ui
