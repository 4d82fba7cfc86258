#pragma once
// The two fixed palettes of 30 colours that both programs draw with.
//
// Colours are 8-bit RGBA with premultiplied alpha; only the shadow and the
// selection tint are translucent. Nothing writes the palettes.

#include <array>
#include <cstddef>
#include <cstdint>

struct ImVec4;

namespace j4::ui {

// One palette colour: 8-bit channels, alpha premultiplied into R, G and B.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  // From 0xRRGGBBAA.
  static constexpr Color from_rgba(std::uint32_t rgba) {
    return {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
            static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
  }
  constexpr std::uint32_t rgba() const {
    return (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) |
           std::uint32_t{a};
  }
  friend constexpr bool operator==(Color, Color) = default;
};

// Float colour with straight (not premultiplied) alpha, as the toolkit blends
// it; a fully transparent colour gives all zeros.
struct StraightColor {
  float r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(const StraightColor&, const StraightColor&) = default;
};
StraightColor unpremultiply(Color c);
ImVec4 to_imvec4(Color c);

// The palette's entries by role; the value is the index in ThemePalette.
enum class Role : std::uint8_t {
  Hue1Blue = 0,
  Hue2Teal = 1,
  Hue3Amber = 2,
  Hue4Green = 3,
  Hue5Indigo = 4,
  Hue6Red = 5,
  Hue7Pink = 6,
  Hue8Orange = 7,
  PageBackground = 8,
  Surface = 9,
  RaisedSurface = 10,
  Border = 11,
  StrongBorder = 12,
  Text = 13,
  MutedText = 14,
  BaseInverse = 15,
  Accent = 16,
  AccentStrong = 17,
  AccentSoft = 18,
  OnAccent = 19,
  SecondAccent = 20,
  SecondAccentStrong = 21,
  SecondAccentSoft = 22,
  OnSecondAccent = 23,
  Success = 24,
  Warning = 25,
  Danger = 26,
  Info = 27,
  Shadow = 28,
  SelectionTint = 29,
};

struct ThemePalette {
  static constexpr std::size_t kSize = 30;
  std::array<Color, kSize> colors;

  constexpr Color operator[](Role role) const { return colors[static_cast<std::size_t>(role)]; }
  constexpr Color operator[](std::size_t index) const { return colors[index]; }
};

extern const ThemePalette kLightPalette;
extern const ThemePalette kDarkPalette;

}  // namespace j4::ui
