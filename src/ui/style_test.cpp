/*
 * Unit tests for the theme table and its ImGui mapping. They check that each widget state and
 * surface field takes the expected palette role and stroke in both palettes, and that widget_state
 * ranks its flags as documented. They also check that selectable_look chooses selection colours
 * and that imgui_style sets the theme's sizes while keeping others. Further tests confirm that
 * moving from dark to light leaves no dark colours behind. The last test runs apply_theme in a
 * real ImGui context and restores the theme preference afterwards.
 */
#include "ui/style.hpp"

#include <gtest/gtest.h>

#include "ui/controls.hpp"

namespace j4::ui {
namespace {

// Exact float equality is used because each comparison sets side by side values taken from the
// same to_imvec4 conversion or the same toolkit default.
bool same(const ImVec4& a, const ImVec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

struct StateRow {
  WidgetState state;
  Role fill, border, text;
};

TEST(ThemeStyle, WidgetStatesFollowTheTable) {
  // Each row gives the palette roles expected for fill, border and text in one state. weak_fill
  // must equal fill, and stroke width, rounding and expansion are the same in every state.
  const StateRow rows[] = {
      {WidgetState::NonInteractive, Role::Surface, Role::Border, Role::Text},
      {WidgetState::Inactive, Role::RaisedSurface, Role::Border, Role::Text},
      {WidgetState::Hovered, Role::AccentSoft, Role::Accent, Role::Text},
      {WidgetState::Active, Role::Accent, Role::AccentStrong, Role::OnAccent},
      {WidgetState::Open, Role::RaisedSurface, Role::StrongBorder, Role::Text},
  };
  for (const ThemePalette* p : {&kLightPalette, &kDarkPalette}) {
    const ThemeStyle s = theme_style(*p);
    for (const StateRow& row : rows) {
      // SCOPED_TRACE prints the state's number, so a failure shows which row it came from.
      SCOPED_TRACE(static_cast<int>(row.state));
      const WidgetVisuals& v = s.widget(row.state);
      EXPECT_EQ(v.fill, (*p)[row.fill]);
      EXPECT_EQ(v.weak_fill, (*p)[row.fill]);
      EXPECT_EQ(v.border, (Stroke{1.0f, (*p)[row.border]}));
      EXPECT_EQ(v.text, (Stroke{1.0f, (*p)[row.text]}));
      EXPECT_EQ(v.rounding, 10.0f);
      EXPECT_EQ(v.expansion, 0.0f);
    }
  }
}

TEST(ThemeStyle, SurfacesTextAndSelection) {
  const ThemeStyle s = theme_style(kDarkPalette);
  EXPECT_EQ(s.text, kDarkPalette[Role::Text]);
  EXPECT_EQ(s.hyperlink, kDarkPalette[Role::Accent]);
  EXPECT_EQ(s.faint_bg, kDarkPalette[Role::RaisedSurface]);
  EXPECT_EQ(s.extreme_bg, kDarkPalette[Role::RaisedSurface]);
  EXPECT_EQ(s.warn_text, kDarkPalette[Role::Warning]);
  EXPECT_EQ(s.error_text, kDarkPalette[Role::Danger]);
  EXPECT_EQ(s.panel_fill, kDarkPalette[Role::PageBackground]);
  EXPECT_EQ(s.window_fill, kDarkPalette[Role::Surface]);
  EXPECT_EQ(s.window_stroke, (Stroke{1.0f, kDarkPalette[Role::Border]}));
  EXPECT_EQ(s.window_rounding, 14.0f);
  EXPECT_EQ(s.selection_fill, kDarkPalette[Role::AccentSoft]);
  EXPECT_EQ(s.selection_stroke, (Stroke{1.5f, kDarkPalette[Role::Accent]}));
}

TEST(WidgetState, PressCountsOnlyWhileHovered) {
  struct Row {
    bool enabled, hovered, held, open;
    WidgetState expected;
  };
  // The first row shows that disabled wins even when hovered and held. The fifth is the drag-off
  // case: held but not hovered gives Inactive, not Active.
  const Row rows[] = {
      {false, true, true, false, WidgetState::NonInteractive},
      {true, false, false, false, WidgetState::Inactive},
      {true, true, false, false, WidgetState::Hovered},
      {true, true, true, false, WidgetState::Active},
      {true, false, true, false, WidgetState::Inactive},  // dragged off the control
      {true, false, false, true, WidgetState::Open},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(widget_state(r.enabled, r.hovered, r.held, r.open), r.expected);
  }
}

TEST(SelectableLook, SelectedShowsTheSelectionUnlessPointedAt) {
  const ThemeStyle s = theme_style(kLightPalette);
  // Passing true for the second flag, with the last two false, must give the selection fill, the
  // selection stroke and accent text.
  const SelectableLook selected = selectable_look(s, true, true, false, false);
  EXPECT_EQ(selected.fill, s.selection_fill);
  EXPECT_EQ(selected.border, s.selection_stroke);
  EXPECT_EQ(selected.text, kLightPalette[Role::Accent]);

  const SelectableLook idle = selectable_look(s, true, false, false, false);
  // With the second flag false, fill and border must both be empty and the text uses the plain
  // text role.
  EXPECT_FALSE(idle.fill);
  EXPECT_FALSE(idle.border);
  EXPECT_EQ(idle.text, kLightPalette[Role::Text]);

  // With all flags true, the result uses the accent fill with on-accent text, not the selection
  // colours.
  const SelectableLook pressed = selectable_look(s, true, true, true, true);
  EXPECT_EQ(pressed.fill, kLightPalette[Role::Accent]);
  EXPECT_EQ(pressed.text, kLightPalette[Role::OnAccent]);
}

TEST(ImGuiStyleMapping, SetsTheThemesSizes) {
  ImGuiStyle base;
  // ScrollbarSize is a size the theme never sets, so 21 must pass through unchanged. This shows
  // that imgui_style starts from the given style.
  base.ScrollbarSize = 21.0f;  // not the theme's: must survive
  const ImGuiStyle out = imgui_style(base, theme_style(kLightPalette), Theme::Light);
  EXPECT_EQ(out.ItemSpacing.x, 8.0f);
  EXPECT_EQ(out.ItemSpacing.y, 8.0f);
  EXPECT_EQ(out.FramePadding.x, 12.0f);
  EXPECT_EQ(out.FramePadding.y, 8.0f);
  EXPECT_EQ(out.WindowPadding.x, 8.0f);
  EXPECT_EQ(out.WindowPadding.y, 8.0f);
  EXPECT_EQ(out.WindowRounding, 14.0f);
  EXPECT_EQ(out.WindowBorderSize, 1.0f);
  EXPECT_EQ(out.PopupBorderSize, 1.0f);
  EXPECT_EQ(out.FrameRounding, 10.0f);
  EXPECT_EQ(out.FrameBorderSize, 1.0f);
  EXPECT_EQ(out.ScrollbarSize, 21.0f);
}

TEST(ImGuiStyleMapping, ColoursComeFromThePaletteOfTheTheme) {
  struct Row {
    ImGuiCol col;
    Role role;
  };
  const Row rows[] = {
      {ImGuiCol_Text, Role::Text},
      {ImGuiCol_WindowBg, Role::PageBackground},
      {ImGuiCol_PopupBg, Role::Surface},
      {ImGuiCol_Border, Role::Border},
      {ImGuiCol_FrameBg, Role::RaisedSurface},
      {ImGuiCol_Button, Role::RaisedSurface},
      {ImGuiCol_ButtonHovered, Role::AccentSoft},
      {ImGuiCol_ButtonActive, Role::Accent},
      {ImGuiCol_Header, Role::AccentSoft},
      {ImGuiCol_TableRowBgAlt, Role::RaisedSurface},
      {ImGuiCol_TextSelectedBg, Role::AccentSoft},
      {ImGuiCol_NavHighlight, Role::Accent},
  };
  for (Theme theme : {Theme::Light, Theme::Dark}) {
    const ThemePalette& p = palette_for(theme);
    // Each theme starts from a default ImGuiStyle, and every listed slot must equal its palette
    // role converted by to_imvec4.
    const ImGuiStyle out = imgui_style(ImGuiStyle(), theme_style(p), theme);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.col);
      EXPECT_TRUE(same(out.Colors[row.col], to_imvec4(p[row.role])));
    }
  }
}

TEST(ImGuiStyleMapping, UnsetColoursTakeTheToolkitDefaultsOfTheSameTheme) {
  // Built from a dark style, the light result must not keep dark leftovers.
  ImGuiStyle dark_defaults, light_defaults;
  ImGui::StyleColorsDark(&dark_defaults);
  ImGui::StyleColorsLight(&light_defaults);
  // The inner call produces a fully dark style, and the outer call turns it light. Slots the theme
  // never sets, TitleBgActive and ScrollbarGrab, must then match ImGui's light defaults.
  const ImGuiStyle light =
      imgui_style(imgui_style(dark_defaults, theme_style(kDarkPalette), Theme::Dark),
                  theme_style(kLightPalette), Theme::Light);
  EXPECT_TRUE(
      same(light.Colors[ImGuiCol_TitleBgActive], light_defaults.Colors[ImGuiCol_TitleBgActive]));
  EXPECT_TRUE(
      same(light.Colors[ImGuiCol_ScrollbarGrab], light_defaults.Colors[ImGuiCol_ScrollbarGrab]));
}

TEST(ApplyTheme, InstallsTheStyleOfTheThemeInEffect) {
  // ImGui::GetStyle needs a current context, so one is created here and destroyed at the end.
  ImGuiContext* context = ImGui::CreateContext();
  // The global preference is saved and then restored at the end, so later tests see the preference
  // they started with.
  const ThemePreference saved = theme_preference();
  for (ThemePreference preference : {ThemePreference::Light, ThemePreference::Dark}) {
    set_theme_preference(preference);
    apply_theme();
    // current_palette is read after each switch, so the expectations follow whichever theme is in
    // effect.
    const ThemePalette& p = current_palette();
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], to_imvec4(p[Role::PageBackground])));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], to_imvec4(p[Role::Text])));
    EXPECT_EQ(style.FrameRounding, 10.0f);
  }
  set_theme_preference(saved);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace j4::ui
