/*
 * Draws theme-styled text: every public call ends in draw_label, which pushes the font, the text
 * colour and an optional wrap position, draws the text and pops them in reverse order.
 * screen_header chains a heading, an optional muted subtitle and fixed spacing.
 */
#include "ui/labels.hpp"

#include <imgui.h>

#include "ui/style.hpp"
#include "ui/theme_mode.hpp"
#include "ui/widget_observer.hpp"

namespace j4::ui {
namespace {

// Takes the text as a begin and end pointer pair, so the view needs no terminating null. The
// colour falls back to the current theme's text colour.
void draw_label(ItemKind kind, std::string_view text, const LabelStyle& style) {
  ScopedTextStyle font(style.style);
  const Color color = style.color.value_or(current_theme_style().text);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(color));
  // A wrap position of 0 wraps at the right edge of the current region.
  if (style.wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (style.wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Called after the pops, so the item reported is the text just drawn.
  report_last_item(kind, text);
}

}  // namespace

void label(std::string_view text, const LabelStyle& style) {
  draw_label(ItemKind::Label, text, style);
}

void screen_header(std::string_view title, std::optional<std::string_view> subtitle) {
  const ThemePalette& p = current_palette();
  draw_label(ItemKind::Header, title, {.style = TextStyle::Heading, .color = p[Role::Text]});
  if (subtitle) {
    // The 13-point proportional face.
    draw_label(ItemKind::Label, *subtitle,
               {.style = TextStyle::Button, .color = p[Role::MutedText]});
  }
  add_space(8.0f);
}

void wrapped_label(std::string_view text, TextStyle style) {
  LabelStyle wrapped;
  wrapped.style = style;
  wrapped.wrap = true;
  label(text, wrapped);
}

void add_space(float points) {
  // Zero or negative amounts never move the cursor back up.
  if (points <= 0) return;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points);
}

}  // namespace j4::ui
