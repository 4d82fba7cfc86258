#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/palette.hpp"

namespace j4::ui {
namespace {

struct Pixel {
  std::uint8_t r, g, b, a;
};

Pixel at(const WindowIcon& icon, int x, int y) {
  const auto* p = &icon.rgba[static_cast<std::size_t>(y * WindowIcon::kSize + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Icons, AreRoundedTilesInTheProductColours) {
  struct Row {
    WindowIcon icon;
    Color tile;
  };
  const Row rows[] = {{desktop_icon(), kLightPalette[Role::Accent]},
                      {console_icon(), kLightPalette[Role::SecondAccent]}};
  for (const Row& row : rows) {
    ASSERT_EQ(row.icon.rgba.size(), 64u * 64u * 4u);
    // Corners outside the rounded tile are transparent.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{0, 63}, std::pair{63, 63},
                        std::pair{3, 3}}) {
      EXPECT_EQ(at(row.icon, x, y).a, 0) << x << "," << y;
    }
    // Inside the tile, away from the drawing, the tile's colour is opaque.
    const Pixel tile = at(row.icon, 6, 32);
    EXPECT_EQ(tile.a, 255);
    EXPECT_EQ((Color{tile.r, tile.g, tile.b, 255}), row.tile);
    // The rounded corner is smoothed: some pixels there are partly covered.
    int partial = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const std::uint8_t a = at(row.icon, x, y).a;
        if (a > 0 && a < 255) ++partial;
      }
    }
    EXPECT_GT(partial, 5);
  }
}

TEST(Icons, TheTwoProgramsHaveDifferentIcons) {
  const WindowIcon a = desktop_icon(), b = console_icon();
  EXPECT_FALSE(std::equal(a.rgba.begin(), a.rgba.end(), b.rgba.begin()));
  EXPECT_EQ(at(a, 32, 32).a, 255);
}

}  // namespace
}  // namespace j4::ui
