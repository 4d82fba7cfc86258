#pragma once
// Which palette is in effect: the process's theme preference resolved against
// the desktop's colour-scheme setting.
//
// Both values are process-wide and safe to read and write from any thread; the
// drawing functions read them on every call, so a change shows on the next frame.

#include <cstdint>

#include "ui/palette.hpp"

namespace j4::ui {

enum class Theme : std::uint8_t { Light, Dark };

enum class ThemePreference : std::uint8_t { FollowSystem, Light, Dark };

// The desktop's "color-scheme" setting; Unknown until it has been read or when
// it cannot be read.
enum class SystemColorScheme : std::uint8_t { Unknown, NoPreference, PreferDark, PreferLight };

// Dark only for an explicit Dark preference, or when following a system that
// prefers dark; light in every other case (including an unknown system setting).
Theme resolve_theme(ThemePreference preference, SystemColorScheme system);

// Starts as FollowSystem.
void set_theme_preference(ThemePreference preference);
ThemePreference theme_preference();

// Written by the colour-scheme watcher; starts as Unknown.
void set_system_color_scheme(SystemColorScheme scheme);
SystemColorScheme system_color_scheme();

Theme current_theme();
const ThemePalette& palette_for(Theme theme);
const ThemePalette& current_palette();

}  // namespace j4::ui
