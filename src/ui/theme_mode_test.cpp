/*
 * Checks theme resolution against a table of preference and scheme pairs, and checks that
 * current_palette switches palettes as soon as a new system scheme is stored.
 */
#include "ui/theme_mode.hpp"

#include <gtest/gtest.h>

namespace j4::ui {
namespace {

TEST(ResolveTheme, FollowingTheSystemIsLightUnlessItPrefersDark) {
  struct Row {
    ThemePreference preference;
    SystemColorScheme system;
    Theme expected;
  };
  const Row rows[] = {
      {ThemePreference::FollowSystem, SystemColorScheme::PreferDark, Theme::Dark},
      {ThemePreference::FollowSystem, SystemColorScheme::PreferLight, Theme::Light},
      {ThemePreference::FollowSystem, SystemColorScheme::NoPreference, Theme::Light},
      {ThemePreference::FollowSystem, SystemColorScheme::Unknown, Theme::Light},
      {ThemePreference::Light, SystemColorScheme::PreferDark, Theme::Light},
      {ThemePreference::Dark, SystemColorScheme::PreferLight, Theme::Dark},
  };
  for (const Row& r : rows) EXPECT_EQ(resolve_theme(r.preference, r.system), r.expected);
}

TEST(CurrentPalette, FollowsASystemChangeAtOnce) {
  // The settings are process-wide, so they are saved here and restored at the end; later tests in
  // the same process then start from the same state.
  const ThemePreference saved_preference = theme_preference();
  const SystemColorScheme saved_system = system_color_scheme();
  set_theme_preference(ThemePreference::FollowSystem);
  set_system_color_scheme(SystemColorScheme::PreferDark);
  // Compares addresses, because palette_for returns a reference to one of the two palette objects.
  EXPECT_EQ(&current_palette(), &kDarkPalette);
  set_system_color_scheme(SystemColorScheme::PreferLight);
  EXPECT_EQ(&current_palette(), &kLightPalette);
  set_system_color_scheme(saved_system);
  set_theme_preference(saved_preference);
}

}  // namespace
}  // namespace j4::ui
