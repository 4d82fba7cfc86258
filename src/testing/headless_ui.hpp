#pragma once
// Drives the UI without a window: an ImGui context with the theme's fonts and
// no renderer, frames run on demand, simulated mouse and keyboard, and a view
// of what the last frame drew (the theme's widgets by label, and every piece
// of text read back from the draw data).
//
//   bool clicked = false;
//   testing::HeadlessUi ui([&] { if (ui::button("Salvar")) clicked = true; });
//   ui.frame();
//   ASSERT_TRUE(ui.click("Salvar"));
//   EXPECT_TRUE(clicked);
//
// Every call that simulates input runs the frames it needs; queries look at the
// last frame. The harness makes its context current for each call.

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.hpp"
#include "ui/palette.hpp"
#include "ui/theme_mode.hpp"
#include "ui/widget_observer.hpp"

namespace j4::testing {

// One item a theme widget reported in the last frame.
struct UiItem {
  ui::ItemKind kind;
  std::string text;
  ImGuiID id = 0;
  ImVec2 min, max;
  bool enabled = true;
  bool selected = false;
  bool masked = false;

  ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

// A line of text as drawn (glyphs read back from the draw data, blanks restored
// from the gaps between them). A masked field shows its placeholder glyphs.
struct UiTextRun {
  std::string text;
  ImVec2 min, max;
  ImU32 color = 0;  // of the run's first glyph
  // The theme text style whose font drew the run's first glyph; nothing for
  // another font.
  std::optional<ui::TextStyle> style;

  ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

struct HeadlessUiOptions {
  ImVec2 display_size{980, 700};
  ui::ThemePreference theme = ui::ThemePreference::Light;
  // Draw the callback inside one full-size borderless window (as screens are
  // drawn inside a panel); off for callbacks that open their own windows.
  bool host_window = true;
  // Run ui::apply_theme before each frame, as both programs do.
  bool apply_theme = true;
};

struct KeyModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

class HeadlessUi {
 public:
  explicit HeadlessUi(std::function<void()> draw = {}, HeadlessUiOptions options = {});
  // Destroys the context and restores the theme preference found at creation.
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  void set_draw(std::function<void()> draw);
  // Takes effect on the next frame.
  void set_theme(ui::ThemePreference preference);
  void set_display_size(ImVec2 size);

  // Runs one frame with the current input state.
  void frame();
  void frames(int count);

  // Each runs one frame.
  void move_mouse(ImVec2 pos);
  void press_mouse();
  void release_mouse();
  // Moves there, then turns the mouse wheel by `steps` notches in one frame
  // (positive scrolls the content down, as turning the wheel towards the user
  // does), then runs one more frame so that the queries show the result.
  void scroll_at(ImVec2 pos, float steps);
  // Moves there, presses, releases (holding `modifiers` meanwhile), then runs
  // one more frame so that the queries show the result of the click.
  void click_at(ImVec2 pos, KeyModifiers modifiers = {});
  // Clicks the centre of what shows `text`: a theme control first, then any
  // other theme item, then a drawn text run equal to it. False when nothing in
  // the last frame shows it.
  bool click(std::string_view text);

  // Holds the key (an ImGuiKey_ value) for one frame, then releases it for one.
  void press_key(ImGuiKey key, KeyModifiers modifiers = {});
  // Types UTF-8 text into the focused field in one frame.
  void type_text(std::string_view text);
  // Clicks the text field captioned `label`, then types `text`; false when the
  // last frame has no such field.
  bool type_into(std::string_view label, std::string_view text);

  // What the last frame drew.
  const std::vector<UiItem>& items() const { return items_; }
  // The first item showing exactly `text`, controls before passive items;
  // nullptr when none.
  const UiItem* find(std::string_view text) const;
  const UiItem* find(std::string_view text, ui::ItemKind kind) const;
  const std::vector<UiTextRun>& text_runs() const { return runs_; }
  // All text runs joined by line breaks.
  std::string visible_text() const;
  // True when `text` is part of one run, or of the runs joined by blanks
  // (text wrapped over several lines).
  bool shows_text(std::string_view text) const;

  // True when the last frame drew a shape or glyph of exactly `color` (as the
  // theme passes it to ImGui, at full style alpha) with a vertex inside the
  // item's rectangle.
  bool draws_color(const UiItem& item, ui::Color color) const;
  // The packed colour that ImGui draws for a palette colour at full alpha.
  static ImU32 packed(ui::Color color);

  std::string clipboard() const;
  ImGuiContext* context() const { return context_; }
  int frame_count() const { return frame_count_; }

 private:
  class Recorder;
  struct GlyphInfo;

  void make_current() const;
  void read_text_runs();

  std::function<void()> draw_;
  HeadlessUiOptions options_;
  ui::ThemePreference saved_preference_;
  ImGuiContext* context_ = nullptr;
  ImVec2 mouse_{-FLT_MAX, -FLT_MAX};
  bool mouse_down_ = false;
  float wheel_ = 0.0f;  // ImGui's sign: negative scrolls the content down
  std::vector<ImGuiKey> keys_down_;
  KeyModifiers modifiers_;
  std::string pending_text_;
  std::vector<UiItem> items_;
  std::vector<UiTextRun> runs_;
  std::vector<GlyphInfo> glyphs_;  // sorted by their texture coordinates
  int frame_count_ = 0;
};

}  // namespace j4::testing
