/*
 * Holds the two fixed palettes as tables indexed by Role, and converts their premultiplied 8-bit
 * colours into the straight-alpha floats ImGui blends. to_imvec4 always goes through
 * unpremultiply, so opaque colours pass through unchanged and translucent ones are divided by
 * their alpha.
 */
#include "ui/palette.hpp"

#include <imgui.h>

namespace j4::ui {
namespace {

constexpr Color c(std::uint32_t rgba) { return Color::from_rgba(rgba); }

}  // namespace

// Entries 0-7 are hues, 8-14 surfaces, borders and text, 15-27 accents and
// states, 28-29 translucent overlays.
const ThemePalette kLightPalette{{
    c(0x2A78D6FF), c(0x1BAF7AFF), c(0xEDA100FF), c(0x008300FF), c(0x4A3AA7FF), c(0xE34948FF),
    c(0xE87BA4FF), c(0xEB6834FF), c(0xF6F8FAFF), c(0xFFFFFFFF), c(0xEFF2F5FF), c(0xD0D7DEFF),
    c(0xAFB8C1FF), c(0x1F2328FF), c(0x59636EFF), c(0xFFFFFFFF), c(0x0969DAFF), c(0x0550AEFF),
    c(0xDDF4FFFF), c(0xFFFFFFFF), c(0x794DCBFF), c(0x633FA6FF), c(0xEFEAF9FF), c(0xFFFFFFFF),
    c(0x1A7F37FF), c(0x9A6700FF), c(0xD1242FFF), c(0x0969DAFF), c(0x10121480), c(0x03224652),
}};

// Uses the same index layout as kLightPalette, so one Role picks the matching entry in either
// theme.
const ThemePalette kDarkPalette{{
    c(0x3987E5FF), c(0x199E70FF), c(0xC98500FF), c(0x008300FF), c(0x9085E9FF), c(0xE66767FF),
    c(0xD55181FF), c(0xD95926FF), c(0x1C2128FF), c(0x22272EFF), c(0x2D333BFF), c(0x444C56FF),
    c(0x576270FF), c(0xADBAC7FF), c(0x95A3B2FF), c(0x1C2128FF), c(0x539BF5FF), c(0x6CABF7FF),
    c(0x1A3453FF), c(0x0A1A2FFF), c(0xAD8BEDFF), c(0xBA9DF0FF), c(0x332E4AFF), c(0x1C2128FF),
    c(0x57AB5AFF), c(0xC69026FF), c(0xF47067FF), c(0x6CB6FFFF), c(0x080A0E99), c(0x1B324F52),
}};

StraightColor unpremultiply(Color color) {
  // Returning early at alpha 0 avoids dividing by zero; the result is all zeros.
  if (color.a == 0) return {};
  const float a = color.a / 255.0f;
  auto channel = [a](std::uint8_t v) {
    // For example, Shadow 0x10121480 has alpha 128/255, so its red becomes 16/255 ÷ 128/255 =
    // 0.125.
    const float straight = v / 255.0f / a;
    // Clamped because a channel larger than its alpha would otherwise give a value above 1.
    return straight > 1.0f ? 1.0f : straight;
  };
  return {channel(color.r), channel(color.g), channel(color.b), a};
}

ImVec4 to_imvec4(Color color) {
  const StraightColor s = unpremultiply(color);
  // Maps r, g, b and a onto ImVec4's x, y, z and w.
  return {s.r, s.g, s.b, s.a};
}

}  // namespace j4::ui
