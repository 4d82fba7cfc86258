/*
 * Turns a ThemePalette into a ThemeStyle table of colours, strokes and sizes, then maps that table
 * onto ImGui's style. theme_style assigns palette roles to fields and builds the five per-state
 * WidgetVisuals through one helper. widget_state picks a state from a control's flags, and
 * ThemeStyle::widget returns the visuals for that state. current_theme_style keeps one cached
 * table per theme, and apply_theme uses it to overwrite the context's ImGuiStyle.
 */
#include "ui/style.hpp"

namespace j4::ui {
namespace {

constexpr float kWidgetRounding = 10.0f;
constexpr float kThinStroke = 1.0f;
constexpr float kSelectionStroke = 1.5f;
constexpr float kWindowRounding = 14.0f;

WidgetVisuals visuals(Color fill, Color border, Color text) {
  // Every state has the same shape: fill is also weak_fill, border and text use the 1-point
  // stroke, rounding is 10 and expansion is 0. Only the colours differ between states.
  return WidgetVisuals{fill, fill, {kThinStroke, border}, {kThinStroke, text}, kWidgetRounding, 0};
}

}  // namespace

WidgetState widget_state(bool enabled, bool hovered, bool held, bool open) {
  // Checks run in priority order: disabled beats everything, a held press counts only while
  // hovered, and hover beats open. A control held but not hovered falls through to Open or
  // Inactive.
  if (!enabled) return WidgetState::NonInteractive;
  if (held && hovered) return WidgetState::Active;
  if (hovered) return WidgetState::Hovered;
  if (open) return WidgetState::Open;
  return WidgetState::Inactive;
}

const WidgetVisuals& ThemeStyle::widget(WidgetState state) const {
  switch (state) {
    case WidgetState::NonInteractive:
      return noninteractive;
    case WidgetState::Hovered:
      return hovered;
    case WidgetState::Active:
      return active;
    case WidgetState::Open:
      return open;
    // Inactive, and any value outside the enum, reach the return below the switch.
    case WidgetState::Inactive:
      break;
  }
  return inactive;
}

ThemeStyle theme_style(const ThemePalette& p) {
  ThemeStyle s;
  s.text = p[Role::Text];
  s.hyperlink = p[Role::Accent];
  s.faint_bg = p[Role::RaisedSurface];
  // faint_bg and extreme_bg take the same role, so striped rows and text-field backgrounds share
  // one colour.
  s.extreme_bg = p[Role::RaisedSurface];
  s.warn_text = p[Role::Warning];
  s.error_text = p[Role::Danger];
  s.panel_fill = p[Role::PageBackground];
  s.window_fill = p[Role::Surface];
  s.window_stroke = {kThinStroke, p[Role::Border]};
  s.window_rounding = kWindowRounding;
  s.selection_fill = p[Role::AccentSoft];
  s.selection_stroke = {kSelectionStroke, p[Role::Accent]};
  s.noninteractive = visuals(p[Role::Surface], p[Role::Border], p[Role::Text]);
  s.inactive = visuals(p[Role::RaisedSurface], p[Role::Border], p[Role::Text]);
  s.hovered = visuals(p[Role::AccentSoft], p[Role::Accent], p[Role::Text]);
  s.active = visuals(p[Role::Accent], p[Role::AccentStrong], p[Role::OnAccent]);
  s.open = visuals(p[Role::RaisedSurface], p[Role::StrongBorder], p[Role::Text]);
  s.item_spacing = {8, 8};
  s.button_padding = {12, 8};
  s.min_interact_height = 40;
  s.menu_margin = 8;
  return s;
}

const ThemeStyle& current_theme_style() {
  // Both tables are built once, on the first call, and last for the whole program. The returned
  // reference therefore stays valid across theme switches, while the choice between them is made
  // again on every call.
  static const ThemeStyle light = theme_style(kLightPalette);
  static const ThemeStyle dark = theme_style(kDarkPalette);
  return current_theme() == Theme::Dark ? dark : light;
}

ImGuiStyle imgui_style(const ImGuiStyle& current, const ThemeStyle& s, Theme theme) {
  ImGuiStyle out = current;
  if (theme == Theme::Dark) {
    // StyleColorsDark and StyleColorsLight rewrite only the colour table, so every size copied
    // from current survives. Colours not set below keep that theme's toolkit defaults.
    ImGui::StyleColorsDark(&out);
  } else {
    ImGui::StyleColorsLight(&out);
  }

  out.ItemSpacing = s.item_spacing;
  out.FramePadding = s.button_padding;
  out.WindowPadding = {s.menu_margin, s.menu_margin};
  out.WindowRounding = s.window_rounding;
  out.WindowBorderSize = s.window_stroke.width;
  out.PopupBorderSize = s.window_stroke.width;
  // Frames take their rounding and border width from the inactive visuals; every state shares
  // these values anyway.
  out.FrameRounding = s.inactive.rounding;
  out.FrameBorderSize = s.inactive.border.width;

  ImVec4* c = out.Colors;
  c[ImGuiCol_Text] = to_imvec4(s.text);
  // Top-level ImGui windows are this program's panels; floating pop-ups are
  // what the theme calls windows.
  c[ImGuiCol_WindowBg] = to_imvec4(s.panel_fill);
  c[ImGuiCol_PopupBg] = to_imvec4(s.window_fill);
  c[ImGuiCol_Border] = to_imvec4(s.window_stroke.color);
  // ImGui draws text fields on FrameBg in every state; checkboxes use the
  // hovered and active variants.
  c[ImGuiCol_FrameBg] = to_imvec4(s.extreme_bg);
  c[ImGuiCol_FrameBgHovered] = to_imvec4(s.hovered.fill);
  c[ImGuiCol_FrameBgActive] = to_imvec4(s.active.fill);
  c[ImGuiCol_ScrollbarBg] = to_imvec4(s.extreme_bg);
  // Check marks are drawn in the inactive text colour.
  c[ImGuiCol_CheckMark] = to_imvec4(s.inactive.text.color);
  c[ImGuiCol_Button] = to_imvec4(s.inactive.fill);
  c[ImGuiCol_ButtonHovered] = to_imvec4(s.hovered.fill);
  c[ImGuiCol_ButtonActive] = to_imvec4(s.active.fill);
  c[ImGuiCol_Header] = to_imvec4(s.selection_fill);
  c[ImGuiCol_HeaderHovered] = to_imvec4(s.hovered.fill);
  c[ImGuiCol_HeaderActive] = to_imvec4(s.active.fill);
  c[ImGuiCol_Separator] = to_imvec4(s.noninteractive.border.color);
  c[ImGuiCol_SeparatorHovered] = to_imvec4(s.hovered.border.color);
  c[ImGuiCol_SeparatorActive] = to_imvec4(s.active.border.color);
  c[ImGuiCol_TableRowBgAlt] = to_imvec4(s.faint_bg);
  c[ImGuiCol_TextSelectedBg] = to_imvec4(s.selection_fill);
  c[ImGuiCol_NavHighlight] = to_imvec4(s.selection_stroke.color);
  return out;
}

void apply_theme() {
  ImGuiStyle& style = ImGui::GetStyle();
  // Starting from the live style keeps any size that the theme does not set.
  style = imgui_style(style, current_theme_style(), current_theme());
}

}  // namespace j4::ui
