/*
 * Keeps the theme preference and the desktop colour scheme as two process-wide atomics. Each call
 * resolves them into a theme and its palette, with nothing cached, so a stored value shows on the
 * very next read.
 */
#include "ui/theme_mode.hpp"

#include <atomic>

namespace j4::ui {
namespace {

std::atomic<ThemePreference> g_preference{ThemePreference::FollowSystem};
std::atomic<SystemColorScheme> g_system{SystemColorScheme::Unknown};

}  // namespace

Theme resolve_theme(ThemePreference preference, SystemColorScheme system) {
  switch (preference) {
    case ThemePreference::Light:
      return Theme::Light;
    case ThemePreference::Dark:
      return Theme::Dark;
    case ThemePreference::FollowSystem:
      break;
  }
  // FollowSystem leaves the switch. Only PreferDark gives Dark; NoPreference, PreferLight and
  // Unknown all give Light.
  return system == SystemColorScheme::PreferDark ? Theme::Dark : Theme::Light;
}

void set_theme_preference(ThemePreference preference) { g_preference.store(preference); }
ThemePreference theme_preference() { return g_preference.load(); }

void set_system_color_scheme(SystemColorScheme scheme) { g_system.store(scheme); }
SystemColorScheme system_color_scheme() { return g_system.load(); }

Theme current_theme() { return resolve_theme(theme_preference(), system_color_scheme()); }

const ThemePalette& palette_for(Theme theme) {
  return theme == Theme::Dark ? kDarkPalette : kLightPalette;
}

const ThemePalette& current_palette() { return palette_for(current_theme()); }

}  // namespace j4::ui
