/*
 * Checks both palettes against known hex values and checks which entries are translucent. It also
 * checks the conversion to straight alpha, which covers the divided translucent case and the exact
 * opaque and fully transparent cases.
 */
#include "ui/palette.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

namespace j4::ui {
namespace {

// One role's expected 0xRRGGBBAA value in the light palette and in the dark palette.
struct Entry {
  Role role;
  std::uint32_t light;
  std::uint32_t dark;
};

TEST(Palette, EntriesMatchTheTables) {
  // This is a spot check of some roles, not all 30.
  const Entry entries[] = {
      {Role::Hue1Blue, 0x2A78D6FF, 0x3987E5FF},
      {Role::Hue4Green, 0x008300FF, 0x008300FF},
      {Role::Hue8Orange, 0xEB6834FF, 0xD95926FF},
      {Role::PageBackground, 0xF6F8FAFF, 0x1C2128FF},
      {Role::Surface, 0xFFFFFFFF, 0x22272EFF},
      {Role::RaisedSurface, 0xEFF2F5FF, 0x2D333BFF},
      {Role::Text, 0x1F2328FF, 0xADBAC7FF},
      {Role::MutedText, 0x59636EFF, 0x95A3B2FF},
      {Role::BaseInverse, 0xFFFFFFFF, 0x1C2128FF},
      {Role::Accent, 0x0969DAFF, 0x539BF5FF},
      {Role::OnAccent, 0xFFFFFFFF, 0x0A1A2FFF},
      {Role::SecondAccentSoft, 0xEFEAF9FF, 0x332E4AFF},
      {Role::Success, 0x1A7F37FF, 0x57AB5AFF},
      {Role::Danger, 0xD1242FFF, 0xF47067FF},
      {Role::Info, 0x0969DAFF, 0x6CB6FFFF},
      {Role::Shadow, 0x10121480, 0x080A0E99},
      {Role::SelectionTint, 0x03224652, 0x1B324F52},
  };
  for (const Entry& e : entries) {
    // Tags each failure with the role's index so the failing entry can be told apart.
    SCOPED_TRACE(static_cast<int>(e.role));
    EXPECT_EQ(kLightPalette[e.role].rgba(), e.light);
    EXPECT_EQ(kDarkPalette[e.role].rgba(), e.dark);
  }
}

TEST(Palette, OnlyShadowAndSelectionTintAreTranslucent) {
  for (const ThemePalette* palette : {&kLightPalette, &kDarkPalette}) {
    for (std::size_t i = 0; i < ThemePalette::kSize; ++i) {
      SCOPED_TRACE(i);
      // Indices 28 and 29 are Shadow and SelectionTint; every other entry must have alpha 0xFF.
      const bool translucent = i == 28 || i == 29;
      EXPECT_EQ((*palette)[i].a != 0xFF, translucent);
    }
  }
}

TEST(Palette, TranslucentColoursAreUnpremultipliedForTheToolkit) {
  // #10121480: alpha 128 carries red 16 premultiplied, so straight red is 16/128.
  const StraightColor shadow = unpremultiply(kLightPalette[Role::Shadow]);
  EXPECT_NEAR(shadow.a, 128 / 255.0f, 1e-6);
  // The straight value is 16/255 divided by 128/255, which is 16/128 = 0.125.
  EXPECT_NEAR(shadow.r, 16 / 128.0f, 1e-6);
  EXPECT_NEAR(shadow.g, 18 / 128.0f, 1e-6);
  EXPECT_NEAR(shadow.b, 20 / 128.0f, 1e-6);

  // Dark SelectionTint 0x1B324F52 has alpha 0x52, so each channel is divided by 0x52 rather than
  // 255.
  const ImVec4 tint = to_imvec4(kDarkPalette[Role::SelectionTint]);
  EXPECT_NEAR(tint.w, 0x52 / 255.0f, 1e-6);
  EXPECT_NEAR(tint.x, 0x1B / static_cast<float>(0x52), 1e-6);
  EXPECT_NEAR(tint.z, 0x4F / static_cast<float>(0x52), 1e-6);
}

TEST(Palette, OpaqueAndTransparentColoursConvertExactly) {
  const ImVec4 accent = to_imvec4(kLightPalette[Role::Accent]);
  // At alpha 1 the division changes nothing, so the values are exactly the byte over 255.
  EXPECT_FLOAT_EQ(accent.x, 0x09 / 255.0f);
  EXPECT_FLOAT_EQ(accent.y, 0x69 / 255.0f);
  EXPECT_FLOAT_EQ(accent.z, 0xDA / 255.0f);
  EXPECT_FLOAT_EQ(accent.w, 1.0f);
  // A zero-alpha colour takes the early return and comes out as all zeros.
  EXPECT_EQ(unpremultiply(Color{}), StraightColor{});
}

}  // namespace
}  // namespace j4::ui
