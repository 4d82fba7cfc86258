/*
 * Checks the tone-to-role mapping in both palettes, the Info and out-of-range cases, and the frame
 * styles built on it. For chips, cards and surface frames it checks fill, stroke, inner margin and
 * rounding.
 */
#include "ui/tone.hpp"

#include <gtest/gtest.h>

#include "ui/frames.hpp"

namespace j4::ui {
namespace {

struct ToneRow {
  Tone tone;
  Role chip_text, chip_fill, card_text, card_fill;
};

// One row for each tone that both chips and cards accept. Info is left out because chip_colors has
// nothing for it; it is tested on its own below.
constexpr ToneRow kRows[] = {
    {Tone::Neutral, Role::MutedText, Role::RaisedSurface, Role::MutedText, Role::RaisedSurface},
    {Tone::Accent, Role::Accent, Role::AccentSoft, Role::Accent, Role::AccentSoft},
    {Tone::Success, Role::Success, Role::RaisedSurface, Role::Success, Role::RaisedSurface},
    {Tone::Warning, Role::Warning, Role::RaisedSurface, Role::Warning, Role::RaisedSurface},
    {Tone::Danger, Role::Danger, Role::RaisedSurface, Role::Danger, Role::RaisedSurface},
};

TEST(Tone, ChipAndCardColoursFollowTheTable) {
  for (const ThemePalette* p : {&kLightPalette, &kDarkPalette}) {
    for (const ToneRow& row : kRows) {
      SCOPED_TRACE(static_cast<int>(row.tone));
      const auto chip = chip_colors(*p, row.tone);
      const auto card = card_colors(*p, row.tone);
      // ASSERT ends the test here, so an empty optional is never dereferenced below.
      ASSERT_TRUE(chip && card);
      EXPECT_EQ(chip->text, (*p)[row.chip_text]);
      EXPECT_EQ(chip->fill, (*p)[row.chip_fill]);
      EXPECT_EQ(card->text, (*p)[row.card_text]);
      EXPECT_EQ(card->fill, (*p)[row.card_fill]);
    }
  }
}

TEST(Tone, InfoIsACardToneOnly) {
  EXPECT_FALSE(chip_colors(kLightPalette, Tone::Info));
  const auto card = card_colors(kDarkPalette, Tone::Info);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->text, kDarkPalette[Role::Info]);
  EXPECT_EQ(card->fill, kDarkPalette[Role::RaisedSurface]);
}

TEST(Tone, ValuesOutsideTheEnumerationHaveNoColours) {
  // The cast gives a value that no switch case matches. chip_colors returns nullopt for it, and
  // card_colors, after its Info check fails, passes that nullopt on.
  EXPECT_FALSE(chip_colors(kLightPalette, static_cast<Tone>(9)));
  EXPECT_FALSE(card_colors(kLightPalette, static_cast<Tone>(9)));
}

TEST(ToneFrames, ChipIsAStrokelessPill) {
  const FrameStyle accent = chip_frame_style(kLightPalette, Tone::Accent);
  EXPECT_EQ(accent.fill, kLightPalette[Role::AccentSoft]);
  EXPECT_EQ(accent.stroke.width, 0.0f);
  EXPECT_EQ(accent.inner_margin, 4.0f);
  // ImGui limits rounding to half the rectangle's smaller side, so 255 makes a pill at any chip
  // height. For example, a chip around 11-point text is 19 high.
  EXPECT_EQ(accent.rounding, 255.0f);
  // Tones other than accent share the raised-surface fill.
  for (Tone tone : {Tone::Neutral, Tone::Success, Tone::Warning, Tone::Danger}) {
    EXPECT_EQ(chip_frame_style(kLightPalette, tone).fill, kLightPalette[Role::RaisedSurface]);
  }
  // A chip asked for the info tone falls back to neutral rather than drawing nothing.
  EXPECT_EQ(chip_frame_style(kLightPalette, Tone::Info),
            chip_frame_style(kLightPalette, Tone::Neutral));
}

TEST(ToneFrames, CardIsStrokedInItsTextColour) {
  const FrameStyle info = card_frame_style(kDarkPalette, Tone::Info);
  // The stroke takes the card's text colour, so an Info card's border matches its text.
  EXPECT_EQ(info.stroke, (Stroke{1.0f, kDarkPalette[Role::Info]}));
  EXPECT_EQ(info.fill, kDarkPalette[Role::RaisedSurface]);
  EXPECT_EQ(info.inner_margin, 12.0f);
  EXPECT_EQ(info.rounding, 10.0f);
}

TEST(ToneFrames, SurfaceFrame) {
  const FrameStyle s = surface_frame_style(kLightPalette);
  EXPECT_EQ(s.fill, kLightPalette[Role::Surface]);
  EXPECT_EQ(s.stroke, (Stroke{1.0f, kLightPalette[Role::Border]}));
  EXPECT_EQ(s.inner_margin, 16.0f);
  EXPECT_EQ(s.rounding, 14.0f);
}

}  // namespace
}  // namespace j4::ui
