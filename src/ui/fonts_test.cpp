/*
 * Tests the theme fonts in real ImGui contexts. The fixture gives each test a fresh context loaded
 * through load_theme_fonts, and its tests check every style's baked size, the separate bold face,
 * the default font and the glyphs the texts use. A separate test bakes an atlas with
 * build_theme_font_atlas before any context exists and then shares it with one. The last tests
 * check that a plain context, or no context, has no theme fonts, and that ScopedTextStyle switches
 * the font only for its scope.
 */
#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include "testing/headless_ui.hpp"

namespace j4::ui {
namespace {

// Each test gets its own context; if load_theme_fonts fails, ASSERT_TRUE stops that test in SetUp.
class FontAtlas : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ASSERT_TRUE(load_theme_fonts(ImGui::GetIO()));
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  ImGuiContext* context_ = nullptr;
};

TEST_F(FontAtlas, BakesEveryTextStyleAtItsSize) {
  const struct {
    TextStyle style;
    float size;
  } rows[] = {{TextStyle::Heading, 22}, {TextStyle::Body, 15},      {TextStyle::Button, 13},
              {TextStyle::Small, 11},   {TextStyle::Monospace, 13}, {TextStyle::Strong, 15}};
  for (const auto& row : rows) {
    ImFont* font = loaded_theme_font(row.style);
    ASSERT_NE(font, nullptr);
    // Checks the baked font and text_style_size against the same table, so the atlas, the function
    // and the expected sizes must all agree.
    EXPECT_EQ(font->FontSize, row.size);
    EXPECT_EQ(text_style_size(row.style), row.size);
  }
  // Button and Monospace are both 13 points but are separate faces, so the lookup by face name
  // must not return the same font for both.
  EXPECT_NE(loaded_theme_font(TextStyle::Button), loaded_theme_font(TextStyle::Monospace));
  // Strong text is the body size in a face of its own, whose strokes are wider.
  const ImFont* body = loaded_theme_font(TextStyle::Body);
  const ImFont* strong = loaded_theme_font(TextStyle::Strong);
  ASSERT_NE(body, strong);
  // Same size but a different face, so the bold 'm' advances further than the regular one.
  EXPECT_GT(strong->FindGlyph('m')->AdvanceX, body->FindGlyph('m')->AdvanceX);
  EXPECT_EQ(ImGui::GetIO().FontDefault, loaded_theme_font(TextStyle::Body));
}

// The window host's atlas, baked before any context exists and then shared.
TEST(SharedFontAtlas, ServesAContextWithEveryStyleAndItsPixelsBaked) {
  // Runs while no ImGui context exists, as on the window host's font thread.
  auto atlas = build_theme_font_atlas();
  ASSERT_TRUE(atlas) << atlas.error().display();
  ASSERT_NE(*atlas, nullptr);
  // Baked one byte a texel; the RGBA texture is made only if the window asks.
  EXPECT_NE((*atlas)->TexPixelsAlpha8, nullptr);
  EXPECT_GT((*atlas)->TexWidth, 1);
  // Only the alpha pixels are baked; no RGBA conversion has happened yet.
  EXPECT_EQ((*atlas)->TexPixelsRGBA32, nullptr);
  ImGuiContext* context = ImGui::CreateContext(atlas->get());
  use_theme_fonts(ImGui::GetIO());
  // The context uses the atlas passed to CreateContext instead of creating its own.
  EXPECT_EQ(ImGui::GetIO().Fonts, atlas->get());
  for (TextStyle style : kTextStyles) {
    ImFont* font = loaded_theme_font(style);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FontSize, text_style_size(style));
  }
  EXPECT_EQ(ImGui::GetIO().FontDefault, loaded_theme_font(TextStyle::Body));
  ImGui::DestroyContext(context);
  // The context does not own the shared atlas; it goes with its pointer.
  EXPECT_EQ((*atlas)->Fonts.Size, static_cast<int>(kTextStyles.size()));
}

TEST_F(FontAtlas, HasTheGlyphsTheTextsUse) {
  // Every code point here lies in kGlyphRanges; FindGlyphNoFallback returns nullptr for a missing
  // glyph instead of substituting the fallback glyph.
  const ImWchar needed[] = {'A',
                            'z',
                            0x00E7 /* ç */,
                            0x00E3 /* ã */,
                            0x00D1 /* Ñ */,
                            0x2014 /* — */,
                            0x2026 /* … */,
                            0x2022 /* • */,
                            0x2192 /* → */,
                            0x2715 /* ✕ */};
  for (TextStyle style :
       {TextStyle::Body, TextStyle::Small, TextStyle::Monospace, TextStyle::Strong}) {
    const ImFont* font = loaded_theme_font(style);
    ASSERT_NE(font, nullptr);
    for (ImWchar c : needed) {
      // Tags any failure with the code point being checked.
      SCOPED_TRACE(c);
      EXPECT_NE(font->FindGlyphNoFallback(c), nullptr);
    }
  }
}

TEST(Fonts, NotLoadedInAPlainContext) {
  ImGuiContext* context = ImGui::CreateContext();
  EXPECT_EQ(loaded_theme_font(TextStyle::Body), nullptr);
  ImGui::DestroyContext(context);
  // loaded_theme_font checks GetCurrentContext first, so with no context it returns nullptr
  // instead of touching IO.
  EXPECT_EQ(loaded_theme_font(TextStyle::Body), nullptr);  // no context at all
}

TEST(Fonts, ScopedTextStyleSelectsTheFontForItsScope) {
  float inside = 0, after = 0;
  testing::HeadlessUi ui([&] {
    {
      ScopedTextStyle heading(TextStyle::Heading);
      inside = ImGui::GetFontSize();
    }
    after = ImGui::GetFontSize();
  });
  ui.frame();
  EXPECT_EQ(inside, 22.0f);
  // The destructor popped the heading font at the end of the inner block, so the size is back to
  // the default body font's 15.
  EXPECT_EQ(after, 15.0f);
}

}  // namespace
}  // namespace j4::ui
