#pragma once
// The theme's text styles and their fonts: DejaVu Sans at 22, 15, 13 and 11
// points, DejaVu Sans Bold at 15 (strong text) and DejaVu Sans Mono at 13,
// baked into the toolkit's font atlas.
//
// Usage: the window host bakes an atlas with build_theme_font_atlas (on a
// thread of its own while the window opens) and hands it to its context; the
// headless harness calls load_theme_fonts once before the atlas is built.
// Drawing code then selects a style with
// `ScopedTextStyle heading(TextStyle::Heading);` for the scope of a block.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/util/error.hpp"

namespace j4::ui {

// Strong: body text that stands out (the body size in the bold face).
enum class TextStyle : std::uint8_t { Heading, Body, Button, Small, Monospace, Strong };
inline constexpr std::array<TextStyle, 6> kTextStyles{TextStyle::Heading,   TextStyle::Body,
                                                      TextStyle::Button,    TextStyle::Small,
                                                      TextStyle::Monospace, TextStyle::Strong};

enum class FontFamily : std::uint8_t { Proportional, Monospace };

// Size in points: heading 22, body and strong 15, button 13, small 11,
// monospace 13.
float text_style_size(TextStyle style);
FontFamily text_style_family(TextStyle style);

// The code points baked for every face, as ImGui's zero-terminated list of
// inclusive pairs: Basic Latin, Latin-1 Supplement, the dashes, the bullet,
// the ellipsis, the arrows, the minus sign, the cross U+2715 and U+FFFD.
std::span<const ImWchar> theme_glyph_ranges();

// Adds the six faces to io.Fonts, builds the atlas and makes the body font the
// default. Fails with "font_atlas_failed" when the atlas cannot be built.
core::Status load_theme_fonts(ImGuiIO& io);

struct FontAtlasDelete {
  void operator()(ImFontAtlas* atlas) const;
};
using FontAtlasPtr = std::unique_ptr<ImFontAtlas, FontAtlasDelete>;

// An atlas of its own with the five faces, built (its texture one byte a
// pixel), for an ImGui context to share (ImGui::CreateContext(atlas)); the atlas must outlive the
// context. Needs no ImGui context, so it may run on another thread while no
// context exists in the process (ImGui counts allocations in the current
// one). Fails with "font_atlas_failed" when the atlas cannot be built.
core::Result<FontAtlasPtr> build_theme_font_atlas();

// Makes the body font of an atlas from build_theme_font_atlas the default
// font of `io`, whose context shares that atlas.
void use_theme_fonts(ImGuiIO& io);

// The font of a style in the current context; nullptr when load_theme_fonts
// has not run for this context.
ImFont* loaded_theme_font(TextStyle style);
// As loaded_theme_font, but the context's current font when the theme's fonts
// are not loaded, so drawing still works.
ImFont* theme_font(TextStyle style);

// Pushes the font of a text style for the lifetime of the object.
class ScopedTextStyle {
 public:
  explicit ScopedTextStyle(TextStyle style);
  ~ScopedTextStyle();
  ScopedTextStyle(const ScopedTextStyle&) = delete;
  ScopedTextStyle& operator=(const ScopedTextStyle&) = delete;
};

}  // namespace j4::ui
